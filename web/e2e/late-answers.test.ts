// Page calls answered late, in the real window: rounds of chat requests held
// past the web engine's idle limit for its message values and answered
// together; chat requests answered (or failed) after 30 s, 2 min and 5 min,
// the later ones while a session floods its terminal and other calls come and
// go; an SFTP upload over a paced slow link; and a question in the AI sidebar
// answered minutes later. Each call gets its one answer, and the program
// lives through all of it (it used to crash with a segfault when such an
// answer came).
import { createHash, randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import { startChatServer, type ChatServer } from "./chatServer";
import { startApp, type AppHarness } from "./harness";
import { startProxy, startSshd, type Proxy, type TestSshd } from "./sshd";
import {
  activeSessionId,
  createPasswordProfile,
  openProfile,
  screenText,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import { waitFor } from "./x11";

const UPLOAD_BYTES = 1536 * 1024;
// The slow link's uplink: the upload takes about 30 s.
const UPLINK_BYTES_PER_SECOND = 48 * 1024;
const SIDEBAR_QUESTION = "late sidebar question qzxv";

let sshd: TestSshd;
let paced: Proxy;
let chat: ChatServer;
let app: AppHarness;
let folder: string;
// When the long-held calls went out; their answers are timed from it.
let longStart = 0;
const timers: NodeJS.Timeout[] = [];

const d = (): WebDriver => app.driver;

interface Outcome {
  state: "waiting" | "ok" | "error";
  value?: unknown;
  error?: string;
  /** From the call to its answer, measured in the page. */
  ms?: number;
}

interface Call {
  tag: string;
  cmd: string;
  args?: unknown;
}

/** A chat call whose one message is its tag. */
const chatCall = (tag: string): Call => ({
  tag,
  cmd: "ai_chat",
  args: { baseUrl: chat.baseUrl, model: "late", messages: [{ role: "user", content: tag }] },
});

/** The last message of a chat request's body: a call's tag, or the sidebar's question. */
function lastMessage(body: string): string {
  const messages = (JSON.parse(body) as { messages: { content: string }[] }).messages;
  return messages[messages.length - 1].content;
}

const answerFor = (tag: string) => `answer to ${tag}`;

/** Answers the held chat calls whose tag starts with `prefix`; gives how many. */
const holds = (prefix: string) => (body: string) => lastMessage(body).includes(prefix);

const answerHeld = (prefix: string) =>
  chat.answerHeld(holds(prefix), (body) => answerFor(lastMessage(body)));

/** Ends the held chat calls whose tag starts with `prefix` by dropping their connections. */
const dropHeld = (prefix: string) => chat.answerHeld(holds(prefix), () => null);

const heldCount = (prefix: string) => chat.heldCount(holds(prefix));

/**
 * Starts the calls through the page's bridge and returns at once; each one's
 * outcome lands in window.__late under its tag.
 */
async function startCalls(calls: Call[]) {
  await d().executeAsyncScript(
    `const [calls, done] = arguments;
     const late = (window.__late ??= {});
     for (const { tag, cmd, args } of calls) {
       late[tag] = { state: "waiting" };
       const start = performance.now();
       const ms = () => Math.round(performance.now() - start);
       window.__QUARNEL_HOST__.invoke(cmd, args ?? {}).then(
         (value) => (late[tag] = { state: "ok", value, ms: ms() }),
         (error) => (late[tag] = { state: "error", error: String(error), ms: ms() }));
     }
     done();`,
    calls,
  );
}

async function outcomes(prefix: string): Promise<Record<string, Outcome>> {
  return JSON.parse(
    (await d().executeScript(
      `return JSON.stringify(Object.fromEntries(
         Object.entries(window.__late ?? {}).filter(([tag]) => tag.startsWith(arguments[0]))))`,
      prefix,
    )) as string,
  ) as Record<string, Outcome>;
}

/** Waits until the `count` calls under `prefix` have their answers; gives them. */
async function settled(prefix: string, count: number, ms: number) {
  let last: Record<string, Outcome> = {};
  try {
    await d().wait(async () => {
      const all = Object.values((last = await outcomes(prefix)));
      return all.length === count && all.every((o) => o.state !== "waiting");
    }, ms);
  } catch {
    throw new Error(`the calls ${prefix}* were not all answered: ${JSON.stringify(last)}`);
  }
  return last;
}

/** Each call's outcome is its own answer. */
function expectAnswered(all: Record<string, Outcome>) {
  for (const [tag, outcome] of Object.entries(all)) {
    expect({ state: outcome.state, value: outcome.value }, tag).toEqual({
      state: "ok",
      value: answerFor(tag),
    });
  }
}

/** Waits (polling the chat server alone, not the page) until `count` calls are held there. */
const waitForHeld = (prefix: string, count: number, ms = 15_000) =>
  waitFor(`${count} ${prefix}* held`, async () => heldCount(prefix) >= count || null, ms);

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
/** Sleeps until `ms` after the long-held calls went out. */
const untilLong = (ms: number) => sleep(Math.max(0, longStart + ms - Date.now()));

const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");
let uploadHash = "";

beforeAll(async () => {
  sshd = await startSshd();
  paced = await startProxy(sshd.port, { upBytesPerSecond: UPLINK_BYTES_PER_SECOND });
  chat = await startChatServer({ hold: true });
  folder = mkdtempSync(join(tmpdir(), "quarnel-late-"));
  const upload = randomBytes(UPLOAD_BYTES);
  uploadHash = sha256(upload);
  writeFileSync(join(folder, "upload.bin"), upload);
  mkdirSync(join(folder, "remote"));
  chmodSync(folder, 0o755);
  chmodSync(join(folder, "remote"), 0o777); // the test user writes the upload here
  app = await startApp();
  await d().wait(until.elementLocated(By.css(".session-list")), 15_000);
  const saved = await app.invoke("ai_save_config", {
    baseUrl: chat.baseUrl,
    model: "late",
    apiKey: "sk-late-answers",
  });
  expect(saved.ok).toBe(true);
  // The sidebar reads its settings when the page starts.
  await app.reloadWith({}, `!!document.querySelector(".ai-panel")`);
  await createPasswordProfile(d(), "Paced", paced.port);
  await createPasswordProfile(d(), "Direct", sshd.port);
  await openProfile(d(), "Paced");
  const pacedSession = await activeSessionId(d());
  await openProfile(d(), "Direct");

  // The long-held calls, all at once: the file's time is the longest wait.
  longStart = Date.now();
  const long = (prefix: string) => [0, 1, 2].map((k) => chatCall(`${prefix}${k}`));
  await startCalls([...long("long-30-"), ...long("long-120-"), ...long("long-300-")]);
  await startCalls([
    {
      tag: "upload",
      cmd: "sftp_upload",
      args: {
        sessionId: pacedSession,
        localPath: join(folder, "upload.bin"),
        remoteDir: join(folder, "remote"),
      },
    },
  ]);
  const box = await d().findElement(By.css(".ai-input-row textarea"));
  await box.sendKeys(SIDEBAR_QUESTION, Key.ENTER);
  await waitForHeld("long-", 9);
  await waitForHeld(SIDEBAR_QUESTION, 1);
  // The 30 s answers come whatever test runs meanwhile.
  timers.push(
    setTimeout(() => {
      answerHeld("long-30-0");
      answerHeld("long-30-1");
      dropHeld("long-30-2");
    }, 30_000),
  );
}, 120_000);

afterAll(async () => {
  for (const t of timers) clearTimeout(t);
  await app?.stop();
  await chat?.stop();
  paced?.close();
  sshd?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe("page calls answered late", () => {
  it("answers six rounds of 20 calls held past the engine's idle limit and answered together", async () => {
    for (let round = 0; round < 6; round++) {
      const prefix = `round${round}-`;
      await startCalls(Array.from({ length: 20 }, (_, k) => chatCall(`${prefix}${k}`)));
      await waitForHeld(prefix, 20);
      // Nothing calls the bridge meanwhile: the engine drops its context for
      // message values after about 10 s without messages.
      await sleep(13_000);
      expect(answerHeld(prefix)).toBe(20);
      expectAnswered(await settled(prefix, 20, 15_000));
    }
  }, 180_000);

  it("answers an SFTP upload over a paced slow link after about 30 s", async () => {
    const { upload } = await settled("upload", 1, 90_000);
    console.log(
      `upload of ${UPLOAD_BYTES} bytes at ${UPLINK_BYTES_PER_SECOND} B/s: ${upload.ms} ms`,
    );
    expect(upload).toMatchObject({ state: "ok", value: null });
    expect(upload.ms).toBeGreaterThan(20_000);
    expect(sha256(readFileSync(join(folder, "remote", "upload.bin")))).toBe(uploadHash);
  }, 120_000);

  it("answers and fails calls after 30 s", async () => {
    const all = await settled("long-30-", 3, 60_000);
    for (const outcome of Object.values(all)) expect(outcome.ms).toBeGreaterThan(29_000);
    expectAnswered({ "long-30-0": all["long-30-0"], "long-30-1": all["long-30-1"] });
    // A request the server dropped: its one answer is the failure.
    expect(all["long-30-2"].state).toBe("error");
    expect(all["long-30-2"].error).toMatch(/\S/);
  }, 90_000);

  it("answers calls after 2 and 5 minutes and the sidebar's question after 2.5, while a session floods output and other calls come and go", async () => {
    // Calls that come and go all the while: host commands, program commands
    // and chat calls answered a moment later.
    let churned = 0;
    const flood = () => typeInTerminal(d(), "yes | head -c 100000000; echo flood-$((6*7))");
    // Two answered, one failed by the server, while the flood goes on.
    const answerLong = async (prefix: string) => {
      const flooded = !/^flood-42$/m.test(await screenText(d()));
      console.log(
        `answering ${prefix}* after ${Date.now() - longStart} ms, flood going: ${flooded}`,
      );
      answerHeld(`${prefix}0`);
      answerHeld(`${prefix}1`);
      dropHeld(`${prefix}2`);
      const all = await settled(prefix, 3, 30_000);
      expectAnswered({ [`${prefix}0`]: all[`${prefix}0`], [`${prefix}1`]: all[`${prefix}1`] });
      expect(all[`${prefix}2`].state).toBe("error");
      // Each waited in the page as long as its name says ("long-120-": 120 s).
      const waited = Number(prefix.split("-")[1]) * 1000;
      for (const outcome of Object.values(all)) expect(outcome.ms).toBeGreaterThan(waited - 1_000);
    };
    const steps: [number, () => Promise<void>][] = [
      [115_000, flood],
      [120_000, () => answerLong("long-120-")],
      [
        150_000,
        async () => {
          expect(answerHeld(SIDEBAR_QUESTION)).toBe(1);
          await d().wait(
            async () =>
              (await d().executeScript(
                `return [...document.querySelectorAll(".ai-messages .ai-msg")]
                   .some((m) => m.textContent.includes(arguments[0]))`,
                answerFor(SIDEBAR_QUESTION),
              )) === true,
            20_000,
            "the sidebar never showed the late answer",
          );
        },
      ],
      [200_000, () => waitForScreen(d(), /^flood-42$/m, 60_000).then(() => {})],
      [295_000, flood],
      [300_000, () => answerLong("long-300-")],
    ];
    for (const [at, step] of steps) {
      while (Date.now() < longStart + at) {
        const prefix = `churn${churned++}-`;
        await startCalls([
          { tag: `${prefix}version`, cmd: "app.version" },
          { tag: `${prefix}config`, cmd: "ai_get_config" },
          { tag: `${prefix}maximized`, cmd: "window.is_maximized" },
          chatCall(`${prefix}chat0`),
          chatCall(`${prefix}chat1`),
        ]);
        await waitForHeld(prefix, 2);
        await sleep(Math.min(1_000, Math.max(0, longStart + at - Date.now())));
        answerHeld(prefix);
        const all = await settled(prefix, 5, 30_000);
        expect(all[`${prefix}version`].state).toBe("ok");
        expect(all[`${prefix}config`].value).toEqual({
          baseUrl: chat.baseUrl,
          model: "late",
          hasKey: true,
        });
        expect(all[`${prefix}maximized`].state).toBe("ok");
        expectAnswered({ [`${prefix}chat0`]: all[`${prefix}chat0`] });
        expectAnswered({ [`${prefix}chat1`]: all[`${prefix}chat1`] });
      }
      await untilLong(at);
      await step();
    }
    await waitForScreen(d(), /^flood-42$/m, 120_000);
    console.log(`${churned} rounds of calls came and went meanwhile`);
    expect(Date.now() - longStart).toBeGreaterThan(300_000);
    // The program still answers.
    expect((await app.invoke("app.name")).ok).toBe(true);
  }, 420_000);
});
