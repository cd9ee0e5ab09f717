// The AI sidebar and the Linux Commands dialog in the real window, against a
// chat-completions service on loopback that records what it receives and the
// tests' OpenSSH server: settings saved without the key reaching any file,
// model answers rendered with their code blocks, local answers that send
// nothing, an edited block typed into the shell, nothing of an answer's HTML
// run, the conversation kept across a restart, the dialog from the Help menu
// sending an example to the connected shell, and an answer too large to save
// kept on screen with the conversation before it, said once, and left out of
// what is saved.
import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until, type WebDriver, type WebElement } from "selenium-webdriver";
import { startChatServer, type ChatServer } from "./chatServer";
import { startApp, type AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  createPasswordProfile,
  openProfile,
  PROMPT,
  typeInTerminal,
  waitForScreen,
  waitForFirstCommand,
} from "./terminal-helpers";

const API_KEY = "sk-e2e-secret-4f1c9a";
const SYSTEM_PROMPT_START = "You are the built-in Linux/SSH operations and coding assistant";

let sshd: TestSshd;
let chat: ChatServer;
let app: AppHarness;
let backendReady = false;

beforeAll(async () => {
  sshd = await startSshd();
  chat = await startChatServer();
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".ai-panel")), 15_000);
  // The AI commands answer "... is not available" in a build without them.
  backendReady = (await app.invoke("ai_get_config")).ok;
  await createPasswordProfile(app.driver, "AI box", sshd.port);
});
afterAll(async () => {
  await app?.stop();
  await chat?.stop();
  sshd?.stop();
});

const d = (): WebDriver => app.driver;

/** Text of every message in the sidebar, read from the page. */
const messageTexts = () =>
  d().executeScript(
    `return [...document.querySelectorAll(".ai-messages .ai-msg")].map((m) => m.textContent)`,
  ) as Promise<string[]>;

async function ask(question: string, expectedMessages: number) {
  const box = await d().findElement(By.css(".ai-input-row textarea"));
  await box.sendKeys(question, Key.ENTER);
  await d().wait(async () => (await messageTexts()).length >= expectedMessages, 15_000);
}

/** The files under `dir` whose bytes contain `text`. */
function filesHolding(text: string, dir: string): string[] {
  try {
    return execFileSync("grep", ["-rlaF", "--", text, dir], { encoding: "utf8" })
      .split("\n")
      .filter(Boolean);
  } catch (error) {
    if ((error as { status?: number }).status === 1) return []; // grep found nothing
    throw error;
  }
}

interface CodeLayers {
  /** Font family, size, line height, wrapping and tab size of each layer. */
  highlight: string;
  code: string;
  input: string;
  /** Height of the highlighted copy and of the text in the text area above it, in px. */
  drawnHeight: number;
  typedHeight: number;
}

/** Appends `text` to a code block and measures its two layers as the page lays them out. */
async function codeLayers(block: WebElement, text: string): Promise<CodeLayers> {
  await block.findElement(By.css(".code-input")).sendKeys(Key.END, text);
  return JSON.parse(
    (await d().executeScript(
      `const block = arguments[0];
       const type = (el) => {
         const s = getComputedStyle(el);
         return [s.fontFamily, s.fontSize, s.lineHeight, s.whiteSpace, s.overflowWrap, s.tabSize].join(" | ");
       };
       const highlight = block.querySelector(".code-highlight");
       const input = block.querySelector(".code-input");
       return JSON.stringify({
         highlight: type(highlight),
         code: type(highlight.querySelector("code")),
         input: type(input),
         drawnHeight: highlight.getBoundingClientRect().height,
         typedHeight: input.scrollHeight,
       });`,
      block,
    )) as string,
  ) as CodeLayers;
}

/** Both layers share their type and break the same long text into the same lines. */
function expectAligned(layers: CodeLayers) {
  expect(layers.code).toBe(layers.input);
  expect(layers.highlight).toBe(layers.input);
  // Several lines of wrapped text: a different size or width would break them elsewhere.
  expect(layers.drawnHeight).toBeGreaterThan(40);
  expect(Math.abs(layers.drawnHeight - layers.typedHeight)).toBeLessThanOrEqual(1);
}

/** A comment long enough to wrap in any code block of the window. */
const LONG_COMMENT = ` # ${"wrapped words of a long comment ".repeat(8)}`;

const lastAnswer = () => d().findElement(By.css(".ai-messages .ai-msg-assistant:last-of-type"));

describe("AI settings", () => {
  it("opens the settings form on first start and saves the settings without the key in any file", async (ctx) => {
    if (!backendReady) ctx.skip();
    await d().findElement(By.css(".ai-settings"));
    const inputs = await d().findElements(By.css(".ai-settings input:not([type='checkbox'])"));
    await inputs[0].sendKeys(chat.baseUrl);
    await inputs[1].sendKeys("e2e-model");
    await inputs[2].sendKeys(API_KEY);
    await d().findElement(By.xpath("//button[text()='Save Settings']")).click();
    await d().wait(
      async () => (await d().findElements(By.css(".ai-settings"))).length === 0,
      10_000,
    );
    const view = await app.invoke("ai_get_config");
    expect(view.value).toEqual({ baseUrl: chat.baseUrl, model: "e2e-model", hasKey: true });
    // Nothing under the app's home (per-user folder, web-view storage, caches) holds the key.
    expect(filesHolding(API_KEY, app.home)).toEqual([]);
  });
});

describe("answers", () => {
  it("answers a question naming a command from the reference, and the service receives nothing", async () => {
    await ask("how to use tar", 2);
    const answer = await lastAnswer();
    const badge = await d().executeScript(
      `return document.querySelector(".ai-msg-assistant:last-of-type .ai-local-badge")?.textContent`,
    );
    expect(badge).toBe("Local TLDR");
    expect(await answer.findElements(By.css(".ai-code-block"))).not.toHaveLength(0);
    expect(chat.requests).toHaveLength(0);
    await app.screenshot("ai-sidebar-local-answer");
  });

  it("types an edited code block into the connected terminal, which runs it after Enter", async () => {
    await openProfile(d(), "AI box");
    const block = await (await lastAnswer()).findElement(By.css(".ai-code-block"));
    const code = await block.findElement(By.css(".code-input"));
    await code.clear();
    await code.sendKeys("echo ai-$((6*7))");
    await block.findElement(By.css("button")).click();
    expect(await block.findElement(By.css("button")).getText()).toBe("✓ Sent");
    await waitForScreen(d(), /echo ai-\$\(\(6\*7\)\) *$/m);
    await typeInTerminal(d(), "");
    await waitForScreen(d(), /^ai-42 *$/m);
    const layers = await codeLayers(block, LONG_COMMENT);
    console.log(`sidebar code layers: ${JSON.stringify(layers)}`);
    expectAligned(layers);
  });

  it("renders the service's answer with a bash code block, the request holding the system message", async (ctx) => {
    if (!backendReady) ctx.skip();
    chat.reply(
      "The load comes from cron jobs. Check them:\n\n```bash\ncrontab -l\n```\n\nThat is all.",
    );
    await ask("Why does the load climb during the night", 4);
    await d().wait(async () => (await messageTexts()).some((t) => t.includes("cron jobs")), 15_000);
    // The answer's element is replaced while it renders: look it up again until it holds the block.
    const code = await d().wait(async () => {
      try {
        const input = await (await lastAnswer()).findElement(By.css(".ai-code-block .code-input"));
        return await input.getAttribute("value");
      } catch {
        return null;
      }
    }, 10_000);
    expect(code).toBe("crontab -l");
    expect(chat.requests).toHaveLength(1);
    const request = chat.requests[0];
    expect(request.url).toBe("/v1/chat/completions");
    expect(request.headers.authorization).toBe(`Bearer ${API_KEY}`);
    const body = JSON.parse(request.body) as {
      messages: { role: string; content: string }[];
      model: string;
    };
    expect(body.model).toBe("e2e-model");
    expect(body.messages[0].role).toBe("system");
    expect(body.messages[0].content.startsWith(SYSTEM_PROMPT_START)).toBe(true);
    expect(body.messages.at(-1)).toEqual({
      role: "user",
      content: "Why does the load climb during the night",
    });
    await app.screenshot("ai-sidebar-answer");
  });

  it("runs neither an onerror attribute nor a script of an answer", async (ctx) => {
    if (!backendReady) ctx.skip();
    chat.reply(
      'Here it is: <img src=x onerror="window.__aiXss=1"> <script>window.__aiXss=2</script> done',
    );
    await ask("Could you draw something odd", 6);
    await d().wait(async () => (await messageTexts()).some((t) => t.includes("done")), 15_000);
    const state = await d().executeScript(
      `const list = document.querySelector(".ai-messages");
       return JSON.stringify({ hit: window.__aiXss ?? null, scripts: list.querySelectorAll("script").length,
         handlers: [...list.querySelectorAll("img")].filter((i) => i.hasAttribute("onerror")).length });`,
    );
    expect(JSON.parse(state as string)).toEqual({ hit: null, scripts: 0, handlers: 0 });
  });
});

describe("after a restart", () => {
  it("still shows the conversation", async () => {
    const storedHistory = () =>
      d().executeScript(`return localStorage.getItem("quarnel.aiHistory")`) as Promise<string>;
    const userTexts = () =>
      d().executeScript(
        `return [...document.querySelectorAll(".ai-msg-user")].map((m) => m.textContent)`,
      ) as Promise<string[]>;
    const before = { history: await storedHistory(), users: await userTexts() };
    const entries = (JSON.parse(before.history) as unknown[]).length;
    expect(entries).toBeGreaterThanOrEqual(2);
    const home = app.home;
    await app.stop();
    app = await startApp({ home });
    await app.driver.wait(until.elementLocated(By.css(".ai-messages .ai-msg")), 15_000);
    expect(await storedHistory()).toBe(before.history);
    expect(await messageTexts()).toHaveLength(entries);
    expect(await userTexts()).toEqual(before.users);
  });

  it("leaves the command reference out of what the first paint loads", async () => {
    // The page shell names only the main script and sheet; the reference is a
    // chunk of its own that the main script fetches after the first paint.
    const page = (await d().executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       fetch("/").then((r) => r.text()).then(done, (e) => done(String(e)));`,
    )) as string;
    expect(page).toMatch(
      /<script type="module" crossorigin src="\/assets\/index-[^"]+\.js"><\/script>/,
    );
    expect(page).not.toContain("commandDictionary");
  });

  it("opens the Linux Commands dialog from the Help menu, finds tar and sends an example to the shell", async () => {
    await openProfile(d(), "AI box");
    await d()
      .findElement(By.xpath("//button[contains(@class,'menu-button') and text()='Help']"))
      .click();
    await d().findElement(By.xpath("//button[text()='Linux Commands']")).click();
    const hint = () =>
      d().executeScript(
        `return document.querySelector(".cmd-list-hint")?.textContent ?? ""`,
      ) as Promise<string>;
    await d().wait(async () => /showing first 200 of \d+/.test(await hint()), 15_000);
    const total = Number((await hint()).match(/of (\d+)/)![1]);
    expect(total).toBeGreaterThan(6000);
    await app.screenshot("linux-commands-dialog");
    await d().findElement(By.css(".cmd-search")).sendKeys("tar");
    await waitForFirstCommand(d(), "tar");
    await d().findElement(By.xpath("//ul[@class='cmd-list']/li[1]")).click();
    const blocks = await d().findElements(By.css(".cmd-detail .ai-code-block"));
    const layers = await codeLayers(blocks.at(-1)!, LONG_COMMENT);
    console.log(`dialog code layers: ${JSON.stringify(layers)}`);
    expectAligned(layers);
    await app.screenshot("linux-commands-dialog-tar");
    const example = await d().findElement(By.css(".cmd-detail .code-input"));
    const command = await example.getAttribute("value");
    expect(command.startsWith("tar ")).toBe(true);
    await d().findElement(By.css(".cmd-detail .ai-code-block button")).click();
    await d().findElement(By.css(".cmd-search")).sendKeys(Key.ESCAPE);
    await d().wait(
      async () => (await d().findElements(By.css(".commands-modal"))).length === 0,
      5_000,
    );
    const escaped = command.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    await waitForScreen(d(), new RegExp(`\\$ ${escaped} *$`, "m"));
    // Leave the shell as it was: drop the typed line.
    await typeInTerminal(d(), Key.chord(Key.CONTROL, "c"));
    await waitForScreen(d(), PROMPT);
  });
});

describe("an answer too large to save", () => {
  const NOTICE =
    "This exchange is too large to keep: it stays here until Quarnel-Shell closes, but it is not saved.";
  /** 2.2 M characters in lines of text, well under what the host takes (16 MiB). */
  const LONG_END = "End of the long answer.";
  const longAnswer = `${"A line of a very long answer, as a log dump gives it.\n".repeat(41_000)}${LONG_END}`;

  interface Sidebar {
    messages: string[];
    notices: string[];
    stored: string;
  }
  let before: Sidebar;

  /** The sidebar as the page holds it; a long message as its length and its end. */
  const sidebar = async () =>
    JSON.parse(
      (await d().executeScript(
        `const p = document.querySelector(".ai-panel");
         const text = (m) => {
           const t = m.textContent.trim();
           return t.length > 1000 ? "long " + t.length + ": " + t.slice(-30) : t;
         };
         return JSON.stringify({
           messages: [...p.querySelectorAll(".ai-msg:not(.ai-thinking)")].map(text),
           notices: [...p.querySelectorAll(".error-banner")].map((e) => e.textContent),
           stored: localStorage.getItem("quarnel.aiHistory"),
         });`,
      )) as string,
    ) as Sidebar;

  /** Asks with `reply` queued and waits until the sidebar passes `test`; gives it then. */
  async function askFor(question: string, reply: string, test: (s: Sidebar) => boolean) {
    chat.reply(reply);
    const box = await d().findElement(By.css(".ai-input-row textarea"));
    await box.sendKeys(question, Key.ENTER);
    let last = before;
    await d()
      .wait(async () => test((last = await sidebar())), 60_000)
      .catch((error: unknown) => {
        throw new Error(`${String(error)}; the sidebar: ${JSON.stringify(last).slice(0, 2000)}`);
      });
    return last;
  }

  it("keeps the earlier exchange and the new one shown, says so once, and saves the newest that fit", async (ctx) => {
    if (!backendReady) ctx.skip();
    before = await sidebar();
    expect(before.messages.length).toBeGreaterThanOrEqual(4);
    expect(longAnswer.length).toBeGreaterThan(2_200_000);
    const question = "Could you show everything it logged";
    const shown = await askFor(question, longAnswer, (s) =>
      s.messages.some((m) => m.endsWith(LONG_END)),
    );
    await app.screenshot("ai-answer-too-large-to-save");
    expect(shown.messages.slice(0, -2)).toEqual(before.messages);
    expect(shown.messages.at(-2)).toBe(question);
    const drawn = /^long (\d+): .*End of the long answer\.$/s.exec(shown.messages.at(-1)!);
    expect(Number(drawn?.[1])).toBeGreaterThan(2_000_000);
    expect(shown.notices).toEqual([NOTICE]);
    expect(shown.stored).toBe(before.stored);

    const next = "And a short question after it";
    const after = await askFor(
      next,
      "A short answer.",
      (s) => s.messages.at(-1) === "A short answer.",
    );
    expect(after.messages).toEqual([...shown.messages, next, "A short answer."]);
    expect(after.notices).toEqual([]);
    const saved = JSON.parse(after.stored) as { content: string }[];
    expect(saved.map((e) => e.content)).toEqual([
      ...(JSON.parse(before.stored) as { content: string }[]).map((e) => e.content),
      next,
      "A short answer.",
    ]);

    await app.reloadWith({}, `!!document.querySelector(".ai-messages .ai-msg")`);
    const reloaded = await sidebar();
    expect(reloaded.stored).toBe(after.stored);
    expect(reloaded.messages).toEqual([...before.messages, next, "A short answer."]);
    expect(reloaded.notices).toEqual([]);
  });
});
