// The clipboard against an owner that breaks the rules, and the primary
// selection as X terminals use it, with real X input and a real bash on the
// test sshd. The hostile owner (hostileSelectionOwner.py, python3-xlib)
// floods an incremental transfer or drips it; xclip is the other, well-behaved
// program on both selections. Select-to-copy is off, so selecting touches
// the clipboard only where a test says. The window's other fields are held
// to the same bounds while a terminal prints a clock: the screen keeps
// changing and the page keeps answering.
import { spawn, type ChildProcess } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import type { AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  MiB,
  appProcesses,
  createPasswordProfile,
  fieldText as fieldTextOf,
  openProfile,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import {
  chooseFromContextMenu,
  clipboardAs,
  geometry,
  offerOnClipboard,
  offerOnPrimary,
  pointAt,
  primaryAs,
  runBytes,
  startAppForInput,
  waitFor,
  xdotool,
} from "./x11";

let sshd: TestSshd;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

const TERMINAL = ".terminal-view:not([style*='none']) .xterm-screen";
const CHUNK = 128 << 10; // the hostile owner's chunk

beforeAll(async () => {
  sshd = await startSshd();
  ({ app, win } = await startAppForInput());
  await app.reloadWith(
    { "quarnel.selectToCopy.terminal": "0" },
    `document.querySelector(".session-list")`,
  );
  await createPasswordProfile(d(), "Loopback", sshd.port);
  await openProfile(d(), "Loopback");
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});

const menuItem = (label: string) => chooseFromContextMenu(d(), win, TERMINAL, label);

/** The app's main process's resident memory, in bytes. */
function appRss(): number {
  const main = appProcesses(app.home).find((p) => p.exe.endsWith("/quarnel-shell"));
  if (!main) throw new Error("the app's main process is not running");
  const kb = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${main.pid}/status`, "latin1"));
  return Number(kb![1]) * 1024;
}

interface Owner {
  /** Resolves with the first line of the owner's that matches, within `ms`. */
  line(pattern: RegExp, ms: number): Promise<RegExpExecArray>;
  stop(): void;
}

let owner: ChildProcess | undefined;
afterEach(() => {
  owner?.kill();
  owner = undefined;
});

async function hostileOwner(selection: string, ...args: string[]): Promise<Owner> {
  const child = spawn(
    "/usr/bin/python3",
    [join(dirname(fileURLToPath(import.meta.url)), "hostileSelectionOwner.py"), selection, ...args],
    {
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  owner = child;
  const lines: string[] = [];
  const waiters: (() => void)[] = [];
  createInterface({ input: child.stdout! }).on("line", (l) => {
    lines.push(l);
    for (const w of waiters.splice(0)) w();
  });
  const line = (pattern: RegExp, ms: number) =>
    new Promise<RegExpExecArray>((resolve, reject) => {
      const timer = setTimeout(
        () =>
          reject(
            new Error(`the owner never said ${pattern}; it said ${lines.slice(-3).join(" | ")}`),
          ),
        ms,
      );
      const look = () => {
        for (const l of lines) {
          const m = pattern.exec(l);
          if (m) {
            clearTimeout(timer);
            return resolve(m);
          }
        }
        waiters.push(look);
      };
      look();
    });
  await line(/^owner$/, 10_000);
  return { line, stop: () => child.kill() };
}

/** Selects the first buffer line that reads `text` with a real drag of the pointer over it. */
async function dragOver(text: string) {
  const at = (await d().executeScript(
    `${ACTIVE_TERM_JS}
     const term = activeTerm();
     const buffer = term.buffer.active;
     const screen = document.querySelector(arguments[1]).getBoundingClientRect();
     const w = screen.width / term.cols, h = screen.height / term.rows;
     for (let row = buffer.length - 1; row >= 0; row--) {
       if (buffer.getLine(row).translateToString(true) !== arguments[0]) continue;
       const y = Math.round(screen.top + (row - buffer.viewportY + 0.5) * h);
       return [Math.round(screen.left + 0.3 * w), Math.round(screen.left + (arguments[0].length - 0.3) * w), y];
     }
     return null;`,
    text,
    TERMINAL,
  )) as [number, number, number] | null;
  if (!at) throw new Error(`the terminal shows no line ${text}`);
  const [x0, x1, y] = at;
  await xdotool("mousemove", "--window", win, x0, y);
  await xdotool("mousedown", "1");
  await xdotool("mousemove", "--window", win, Math.round((x0 + x1) / 2), y);
  await xdotool("mousemove", "--window", win, x1, y);
  await xdotool("mouseup", "1");
}

describe("a clipboard owner that floods or stalls", () => {
  it.each([
    ["announces its size", 224 * MiB, 0],
    ["announces 16 bytes", 16, 16 * MiB + 2 * CHUNK],
  ])(
    "keeps at most 16 MiB of a 224 MiB transfer whose owner %s, and stops reading past it",
    async (how, announced, mostSent) => {
      const flood = await hostileOwner("CLIPBOARD", "flood", String(224 * MiB), String(announced));
      const before = appRss();
      await menuItem("Paste");
      // The reader's window goes once it has had enough, or the whole transfer is sent.
      const end = await flood.line(/^gone (\d+) |^sent 234881024$/, 120_000);
      const after = appRss();
      const sent = end[1] !== undefined ? Number(end[1]) : 224 * MiB;
      console.log(
        `flood (${how}): the owner sent ${(sent / MiB).toFixed(2)} MiB; ` +
          `the app's RSS ${(before / MiB).toFixed(0)} -> ${(after / MiB).toFixed(0)} MiB`,
      );
      expect(end[0]).toMatch(/^gone/);
      expect(sent).toBeLessThanOrEqual(mostSent);
      expect(after - before).toBeLessThan(32 * MiB);
    },
  );

  it("ends a dripping read within its limit, and a Copy after it is not held up", async () => {
    await typeInTerminal(d(), "echo copy-after-$((6*7))");
    await waitForScreen(d(), /^copy-after-42$/m);
    const drip = await hostileOwner("CLIPBOARD", "drip");
    await menuItem("Paste");
    await drip.line(/^sent 16$/, 10_000);
    await dragOver("copy-after-42");
    await menuItem("Copy");
    const copied = Date.now();
    // The app owns the clipboard once it offers text/plain (the owner offers UTF8_STRING alone).
    await waitFor(
      "the Copy",
      async () =>
        (await clipboardAs("TARGETS")).toString().split("\n").includes("text/plain") ? true : null,
      3_000,
    );
    console.log(`drip: the Copy reached the clipboard ${Date.now() - copied} ms after its click`);
    expect((await clipboardAs("UTF8_STRING")).toString("utf8")).toBe("copy-after-42");
    // Nor is a Paste of it: the host reads it beside the unfinished read.
    await menuItem("Paste");
    await waitForScreen(d(), /\$ copy-after-42$/m, 3_000);
    await xdotool("key", "ctrl+u");
    const gone = await drip.line(/^gone (\d+) ([\d.]+)$/, 15_000);
    console.log(`drip: the read ended ${gone[2]} s after its request, with ${gone[1]} bytes sent`);
    expect(Number(gone[2])).toBeLessThan(8);
    // Nothing of the unfinished text was pasted.
    expect(await waitForScreen(d(), /copy-after-42/)).not.toMatch(/xxxxxxxx/);
  });
});

describe("the primary selection", () => {
  it("offers text selected in the terminal, and a middle click pastes it; the clipboard stays", async () => {
    await offerOnClipboard("UTF8_STRING", "clipboard-kept");
    await typeInTerminal(d(), "echo primary-word-$((30+1))");
    await waitForScreen(d(), /^primary-word-31$/m);
    await dragOver("primary-word-31");
    await waitFor("the selection on the primary selection", async () =>
      (await primaryAs("UTF8_STRING")).toString("utf8") === "primary-word-31" ? true : null,
    );
    await pointAt(d(), win, TERMINAL);
    await xdotool("click", "2");
    await waitForScreen(d(), /\$ primary-word-31$/m);
    await xdotool("key", "ctrl+u");
    expect((await clipboardAs("UTF8_STRING")).toString("utf8")).toBe("clipboard-kept");
  });

  it("pastes another program's primary selection on a middle click into the shell", async () => {
    await offerOnPrimary("UTF8_STRING", "echo from-primary-$((50+2))");
    await pointAt(d(), win, TERMINAL);
    await xdotool("click", "2");
    await waitForScreen(d(), /\$ echo from-primary-\$\(\(50\+2\)\)$/m);
    await xdotool("key", "Return");
    // What the server got: bash ran the pasted line.
    await waitForScreen(d(), /^from-primary-52$/m);
    expect((await clipboardAs("UTF8_STRING")).toString("utf8")).toBe("clipboard-kept");
  });
});

describe("a hostile owner against the window's other fields", () => {
  const EDITOR = ".terminal-view:not([style*='none']) .prompt-editor";
  const AI_BOX = ".ai-input-row textarea";
  const DIALOG_NAME = ".modal label:first-of-type input";
  // Where the terminal is on the X screen, as "WxH+X+Y".
  let region = "";

  beforeAll(async () => {
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready]`)), 20_000);
    await typeInTerminal(d(), "while :; do date +%T.%N; sleep 0.1; done");
    await waitForScreen(d(), /^\d\d:\d\d:\d\d\.\d+$/m);
    const r = (await d().executeScript(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       const k = window.devicePixelRatio || 1;
       return [r.width * k, r.height * k, r.left * k, r.top * k].map(Math.round);`,
      TERMINAL,
    )) as number[];
    const at = await geometry(win);
    region = `${r[0]}x${r[1]}+${at.x + r[2]!}+${at.y + r[3]!}`;
  });
  afterAll(async () => {
    await typeInTerminal(d(), Key.chord(Key.CONTROL, "c"));
  });

  /** The terminal's pixels as the X server shows them now, whatever the page does. */
  const terminalOnScreen = () => runBytes("import", ["-window", "root", "-crop", region, "png:-"]);

  /** Whether the clock's pixels change within 3 s, and the page's answer time (null: none within 3 s). */
  async function windowAlive(): Promise<{ drawn: boolean; answerMs: number | null }> {
    const first = await terminalOnScreen();
    const end = Date.now() + 3_000;
    let drawn = false;
    while (!drawn && Date.now() < end) drawn = !(await terminalOnScreen()).equals(first);
    const asked = Date.now();
    const answerMs = await Promise.race([
      d()
        .executeScript("return 1")
        .then(() => Date.now() - asked),
      new Promise<null>((r) => setTimeout(() => r(null), 3_000)),
    ]);
    return { drawn, answerMs };
  }

  const fieldText = (selector: string) => fieldTextOf(d(), selector);

  it.each([
    ["the AI question box", "CLIPBOARD", "drip", AI_BOX],
    ["the AI question box", "PRIMARY", "drip", AI_BOX],
    ["the AI question box", "CLIPBOARD", "flood", AI_BOX],
    ["the prompt editor", "CLIPBOARD", "drip", `${EDITOR} .vditor-sv`],
    ["the prompt editor", "CLIPBOARD", "flood", `${EDITOR} .vditor-sv`],
    ["a dialog's field", "CLIPBOARD", "drip", DIALOG_NAME],
    ["a dialog's field", "CLIPBOARD", "flood", DIALOG_NAME],
  ])(
    "keeps the window drawing and answering while %s takes the %s from an owner that does a %s",
    async (_, selection, mode, selector) => {
      const dialog = selector === DIALOG_NAME;
      if (dialog) await d().findElement(By.xpath("//button[text()='+ New']")).click();
      try {
        await pasteFromHostileOwner(selector, selection, mode);
      } finally {
        if (dialog) {
          await d().findElement(By.xpath("//div[@class='modal']//button[text()='Cancel']")).click();
        }
      }
    },
  );

  async function pasteFromHostileOwner(selector: string, selection: string, mode: string) {
    await pointAt(d(), win, selector);
    await xdotool("click", "1");
    const args = mode === "flood" ? [String(224 * MiB), "16"] : [];
    const hostile = await hostileOwner(selection, mode, ...args);
    const before = appRss();
    if (selection === "PRIMARY") await xdotool("click", "2");
    else await xdotool("key", "ctrl+v");
    await hostile.line(mode === "flood" ? /^sent / : /^sent 16$/, 10_000);
    const alive = await windowAlive();
    console.log(
      `${mode} into ${selector} (${selection}): the clock ${alive.drawn ? "kept" : "stopped"} ` +
        `changing, the page answered in ${alive.answerMs ?? "more than 3000"} ms`,
    );
    expect(alive.drawn).toBe(true);
    expect(alive.answerMs).not.toBeNull();
    const end = await hostile.line(/^gone (\d+) ([\d.]+)$|^sent 234881024$/, 120_000);
    const after = appRss();
    console.log(
      `${mode} into ${selector} (${selection}): the read ended after ${end[2] ?? "?"} s ` +
        `with ${end[1] ?? 224 * MiB} bytes sent; ` +
        `RSS ${(before / MiB).toFixed(0)} -> ${(after / MiB).toFixed(0)} MiB`,
    );
    expect(end[0]).toMatch(/^gone/);
    if (mode === "drip") expect(Number(end[2])).toBeLessThan(8);
    else expect(Number(end[1])).toBeLessThanOrEqual(16 * MiB + 2 * CHUNK);
    expect(after - before).toBeLessThan(32 * MiB);
    // The refused text is not pasted, nor any of it.
    expect(await fieldText(selector)).not.toMatch(/xxxxxxxx/);
  }
});
