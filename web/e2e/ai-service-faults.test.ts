// The AI sidebar against a chat service that misbehaves on purpose (a
// scripted peer on loopback), with real keys and the real pointer: a service
// that never answers, stops after its head or trickles a byte at a time ends
// at the request's time limit (shortened in this build) with a text naming
// it, and the sidebar takes the next question; a late reply lands after what
// the user did meanwhile; a long error page leaves the question box in view,
// scrolls, and copies whole; a head cut short and an answer above the size
// limit say what happened.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { WebDriver } from "selenium-webdriver";
import { type AppHarness } from "./harness";
import { startScriptedChatPeer, type PeerAct, type ScriptedChatPeer } from "./scriptedChatPeer";
import {
  clipboardAs,
  pointAt,
  popupMenus,
  screenShot,
  startAppForInput,
  waitFor,
  xdotool,
} from "./x11";

// The app is started with short limits (the WebDriver variant takes them from
// its environment), so each one passes within seconds.
const CONNECT_LIMIT_MS = 5_000;
const REQUEST_LIMIT_MS = 10_000;
const LIMIT_TEXT = `ai error: no answer within the request's time limit of ${REQUEST_LIMIT_MS / 1000} s`;

let peer: ScriptedChatPeer;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

beforeAll(async () => {
  peer = await startScriptedChatPeer();
  ({ app, win } = await startAppForInput({
    env: {
      QUARNEL_AI_CONNECT_LIMIT_MS: String(CONNECT_LIMIT_MS),
      QUARNEL_AI_REQUEST_LIMIT_MS: String(REQUEST_LIMIT_MS),
    },
  }));
  const saved = await app.invoke("ai_save_config", {
    baseUrl: peer.baseUrl,
    model: "peer-model",
    apiKey: "sk-peer",
  });
  expect(saved.ok).toBe(true);
  // Local lookup off: every question goes to the service.
  await app.reloadWith(
    { "quarnel.localLookup": "0" },
    `!!document.querySelector(".ai-panel .ai-input-row textarea")`,
  );
});
afterAll(async () => {
  await app?.stop();
  await peer?.stop();
});

interface PanelState {
  thinking: boolean;
  error: string;
  sendDisabled: boolean;
  explainDisabled: boolean;
  messages: string[];
}

const panel = async () =>
  JSON.parse(
    (await d().executeScript(
      `const p = document.querySelector(".ai-panel");
       const rows = p.querySelectorAll(".ai-input-row");
       return JSON.stringify({
         thinking: !!p.querySelector(".ai-thinking"),
         error: p.querySelector(".error-banner")?.textContent ?? "",
         sendDisabled: rows[1].querySelector("button").disabled,
         explainDisabled: rows[0].querySelector("button").disabled,
         messages: [...p.querySelectorAll(".ai-msg:not(.ai-thinking)")].map((m) => m.textContent.trim()),
       });`,
    )) as string,
  ) as PanelState;

/** Resolves after the page has drawn two more frames. */
const painted = () =>
  d().executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`,
  );

/** Clicks into the question box with the real pointer, types the question and presses Enter. */
async function askByKeys(question: string) {
  await pointAt(d(), win, ".ai-panel .ai-input-row textarea");
  await xdotool("click", "1");
  await xdotool("type", "--delay", "5", question);
  await xdotool("key", "Return");
}

async function waitForPanel(what: string, test: (s: PanelState) => boolean, ms = 15_000) {
  let last: PanelState | null = null;
  try {
    return await waitFor(
      what,
      async () => {
        last = await panel();
        return test(last) ? last : null;
      },
      ms,
    );
  } catch (error) {
    throw new Error(`${String(error)}; the panel: ${JSON.stringify(last)}`);
  }
}

/** Asks with `act` queued and waits for the error line; gives the state then. */
async function errorFor(act: PeerAct, question: string, ms = 15_000) {
  peer.next(act);
  await askByKeys(question);
  return waitForPanel(`the error for ${act.kind}`, (s) => s.error !== "" && !s.thinking, ms);
}

/** The sidebar takes the next question: answered, the error line gone. */
async function answersNext(question: string, reply: string) {
  peer.next({ kind: "reply", content: reply });
  await askByKeys(question);
  await waitForPanel("the next answer", (s) => s.messages.at(-1) === reply && s.error === "");
}

describe("a service that never answers", () => {
  it.each([
    ["says nothing", { kind: "silent" }],
    ["sends its head, then nothing", { kind: "headOnly" }],
    ["trickles a byte every second", { kind: "trickle", everyMs: 1000 }],
  ] as [string, PeerAct][])(
    "ends at the request's time limit when it %s, and the sidebar takes the next question",
    async (name, act) => {
      peer.next(act);
      const started = Date.now();
      await askByKeys(`Question while the service ${name}`);
      const waiting = await waitForPanel("Thinking…", (s) => s.thinking);
      expect(waiting.sendDisabled).toBe(true);
      const ended = await waitForPanel(
        "the time limit's error",
        (s) => s.error !== "",
        REQUEST_LIMIT_MS + 20_000,
      );
      const elapsed = Date.now() - started;
      console.log(`${name}: error after ${elapsed} ms`);
      expect(ended.error).toBe(LIMIT_TEXT);
      expect(elapsed).toBeGreaterThanOrEqual(REQUEST_LIMIT_MS);
      expect(ended).toMatchObject({ thinking: false, sendDisabled: false, explainDisabled: false });
      await answersNext(`Next question after ${name}`, `Answer after ${name}`);
    },
  );
});

describe("a late reply", () => {
  const collapseAndReopen = async () => {
    await pointAt(d(), win, ".ai-header .sidebar-tab-toggle");
    await xdotool("click", "1");
    await waitFor("the collapsed sidebar", async () =>
      (await d().findElements({ css: ".sidebar-right.collapsed" })).length > 0 ? 1 : null,
    );
    await pointAt(d(), win, ".sidebar-right.collapsed .sidebar-collapsed-strip");
    await xdotool("click", "1");
    await waitForPanel("the reopened panel", (s) => !s.thinking && !s.sendDisabled);
  };
  const stored = async () =>
    (
      JSON.parse(
        (await d().executeScript(`return localStorage.getItem("quarnel.aiHistory")`)) as string,
      ) as { content: string }[]
    ).map((e) => e.content);

  it.each([
    ["lands after the exchange made meanwhile", false],
    ["is dropped when the conversation was cleared meanwhile", true],
  ])("%s", async (name, clear) => {
    const before = (await panel()).messages;
    peer.next({ kind: "held", content: `Late reply (${name})` });
    const sent = peer.bodies.length;
    await askByKeys(`Slow question (${name})`);
    await waitFor("the held request", async () => (peer.bodies.length > sent ? 1 : null));
    await collapseAndReopen();
    if (clear) {
      await pointAt(d(), win, ".ai-header-actions .btn:first-child");
      await xdotool("click", "1");
      await waitForPanel("the cleared list", (s) => s.messages.length === 0);
    }
    await answersNext(`Quick question (${name})`, `Quick reply (${name})`);
    const delivered = peer.release();
    const exchanged = [
      `Slow question (${name})`,
      `Quick question (${name})`,
      `Quick reply (${name})`,
      `Late reply (${name})`,
    ];
    const expected = clear ? exchanged.slice(1, 3) : [...before, ...exchanged];
    if (clear) {
      // Nothing is to show: the app has read the reply (the peer saw it
      // close), and a call through the bridge after it has come back.
      await delivered;
      expect((await app.invoke("ai_get_config")).ok).toBe(true);
    }
    await waitForPanel("the late reply in place", (s) => s.messages.length === expected.length);
    expect((await panel()).messages).toEqual(expected);
    expect(await stored()).toEqual(expected);
  });
});

describe("a long error page", () => {
  const page =
    "<!DOCTYPE html>\n<html>\n<head><title>503 Service Temporarily Unavailable</title></head>\n<body>\n" +
    Array.from(
      { length: 80 },
      (_, i) => `<p>Gateway line ${i}: the upstream service did not answer in time.</p>`,
    ).join("\n") +
    "\n<hr><center>gateway</center>\n</body>\n</html>\n";

  it("keeps the question box, Send and Explain Selection in view, scrolls, and copies whole", async () => {
    expect(page.length).toBeGreaterThan(4_500);
    const shown = await errorFor(
      { kind: "status", status: 503, reason: "Service Unavailable", body: page },
      "Question that meets a gateway page",
    );
    const full = `ai error: API returned 503 Service Unavailable: ${page}`;
    expect(shown.error).toBe(full);
    const boxes = JSON.parse(
      (await d().executeScript(
        `const p = document.querySelector(".ai-panel");
         const rect = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, height: r.height }; };
         const error = p.querySelector(".error-banner");
         const rows = p.querySelectorAll(".ai-input-row");
         return JSON.stringify({
           panel: rect(p), error: rect(error),
           errorScroll: error.scrollHeight, errorClient: error.clientHeight,
           explain: rect(rows[0].querySelector("button")),
           box: rect(rows[1].querySelector("textarea")),
           send: rect(rows[1].querySelector("button")),
         });`,
      )) as string,
    ) as Record<string, { top: number; bottom: number; height: number }> & {
      errorScroll: number;
      errorClient: number;
    };
    console.log(`error page boxes: ${JSON.stringify(boxes)}`);
    await painted();
    await screenShot("ai-long-error-page");
    for (const name of ["explain", "box", "send"] as const) {
      expect(boxes[name].top, name).toBeGreaterThanOrEqual(boxes.panel.top);
      expect(boxes[name].bottom, name).toBeLessThanOrEqual(boxes.panel.bottom);
      expect(boxes[name].height, name).toBeGreaterThan(10);
    }
    expect(boxes.error.height).toBeLessThanOrEqual(boxes.panel.height * 0.25 + 1);
    expect(boxes.errorScroll).toBeGreaterThan(boxes.errorClient * 3);

    // Selected with the real pointer: a press before its first word, the
    // wheel down to its end, Shift and a press after its last word.
    await pointAt(d(), win, ".ai-panel .error-banner");
    const corner = (await d().executeScript(
      `const r = document.querySelector(".ai-panel .error-banner").getBoundingClientRect();
       return { left: Math.round(r.left + 3), top: Math.round(r.top + 3),
                right: Math.round(r.left + 60), bottom: Math.round(r.bottom - 8) };`,
    )) as { left: number; top: number; right: number; bottom: number };
    await xdotool("mousemove", "--window", win, corner.left, corner.top);
    await xdotool("click", "1");
    await xdotool("mousemove", "--window", win, corner.right, corner.bottom);
    await xdotool("click", "--repeat", "40", "--delay", "10", "5");
    await waitFor(
      "the error line scrolled to its end",
      async () =>
        (await d().executeScript(
          `const e = document.querySelector(".ai-panel .error-banner");
         return e.scrollTop + e.clientHeight >= e.scrollHeight - 1 || null;`,
        )) as boolean | null,
    );
    await xdotool("keydown", "shift");
    await xdotool("click", "1");
    await xdotool("keyup", "shift");
    const selected = (await d().executeScript(`return String(window.getSelection())`)) as string;
    expect(selected.trim()).toBe(full.trim());
    // Copy from the web view's own menu, picked with the keyboard.
    const menusBefore = (await popupMenus()).length;
    await xdotool("click", "3");
    await waitFor("the context menu", async () =>
      (await popupMenus()).length > menusBefore ? 1 : null,
    );
    const menu = (await app.invoke("test.host_state")).value as { contextMenu: string[] };
    expect(menu.contextMenu).toEqual(["copy"]);
    await xdotool("key", "Down", "Return");
    const copied = await waitFor("the copied error", async () => {
      const text = (await clipboardAs("UTF8_STRING")).toString("utf8");
      return text.includes("gateway</center>") ? text : null;
    });
    expect(copied.trim()).toBe(full.trim());
    await painted();
    await screenShot("ai-long-error-page-selected");

    await answersNext("Question after the gateway page", "Answer after the gateway page");
  });
});

describe("texts that say what happened", () => {
  it.each([
    [
      "a head cut short gives the sending error",
      { kind: "cutHead" },
      () => `http error: error sending request for url (${peer.baseUrl}/chat/completions)`,
    ],
    [
      "an answer of 20 MB names the size limit",
      { kind: "huge", bytes: 20_000_000 },
      () => "http error: the answer is larger than the limit of 16 MiB",
    ],
  ] as [string, PeerAct, () => string][])("%s", async (name, act, text) => {
    const shown = await errorFor(act, `Question where ${name}`);
    expect(shown.error).toBe(text());
    await answersNext(`Question after ${name}`, `Answer after ${name}`);
  });
});
