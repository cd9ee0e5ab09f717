// What a terminal tab redraws on its own, in the real window: the cursor
// follows the desktop's blink settings, which the real host reads from GTK
// (here from the app's own GTK settings file, as GTK takes them where no
// settings daemon runs): with a short blink timeout the cursor stops blinking
// once the user is quiet, whatever the output does, and blinks again at a
// key, though not while the program hides it; with blinking off it never
// blinks. The scroll bar shows with no fade, which output would start again
// at every line, under the real pointer and while the view is scrolled back.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Key, type WebDriver } from "selenium-webdriver";
import type { AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  createPasswordProfile,
  openProfile,
  PROMPT,
  screenText,
  terminalInput,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import { pointAt, startAppForInput } from "./x11";

let sshd: TestSshd;
beforeAll(async () => {
  sshd = await startSshd();
});
afterAll(() => sshd?.stop());

/**
 * The app with these lines in its GTK settings, its window under the real
 * pointer's input, and a tab at the shell's prompt.
 */
async function appWithGtkSettings(settings: string): Promise<{ app: AppHarness; win: string }> {
  const home = mkdtempSync(join(tmpdir(), "quarnel-e2e-"));
  mkdirSync(join(home, "config", "gtk-3.0"), { recursive: true });
  writeFileSync(join(home, "config", "gtk-3.0", "settings.ini"), `[Settings]\n${settings}\n`);
  const started = await startAppForInput({ home });
  await createPasswordProfile(started.app.driver, "Blink", sshd.port);
  await openProfile(started.app.driver, "Blink");
  return started;
}

const blinking = (d: WebDriver) =>
  d.executeScript(`${ACTIVE_TERM_JS} return activeTerm().options.cursorBlink;`) as Promise<boolean>;

async function waitForBlink(d: WebDriver, on: boolean, ms: number): Promise<void> {
  await d.wait(
    async () => (await blinking(d)) === on,
    ms,
    `the cursor never went ${on ? "blinking" : "steady"}`,
  );
}

/** The last number the loop `echo <tag>-$i` printed, 0 before its first. */
async function lastCount(d: WebDriver, tag: string): Promise<number> {
  const counts = [...(await screenText(d)).matchAll(new RegExp(`^${tag}-(\\d+) *$`, "gm"))];
  return Number(counts.at(-1)?.[1] ?? 0);
}

/**
 * Samples the page with `probe` while the loop tagged `tag` prints `lines`
 * more lines; gives every sample.
 */
async function whileOutputGoesOn<T>(
  d: WebDriver,
  tag: string,
  lines: number,
  probe: () => Promise<T>,
): Promise<T[]> {
  const until = (await lastCount(d, tag)) + lines;
  const samples: T[] = [];
  await d.wait(
    async () => {
      samples.push(await probe());
      return (await lastCount(d, tag)) >= until;
    },
    30_000,
    `the loop ${tag} printed no ${lines} more lines`,
  );
  return samples;
}

/** Waits for the shell's prompt on the last line. */
const waitForPromptLine = (d: WebDriver) =>
  waitForScreen(d, {
    test: (screen) => PROMPT.test(screen.trimEnd().split("\n").at(-1)!),
    toString: () => "the prompt on the last line",
  });

/** Ends the loop in the terminal with Ctrl+C and waits for the prompt. */
async function interrupt(d: WebDriver): Promise<void> {
  await (await terminalInput(d)).sendKeys(Key.chord(Key.CONTROL, "c"));
  await waitForPromptLine(d);
}

describe("a tab with a blink timeout of 3 s", () => {
  let app: AppHarness;
  let win: string;
  beforeAll(async () => {
    ({ app, win } = await appWithGtkSettings("gtk-cursor-blink-timeout=3"));
  });
  afterAll(() => app?.stop());

  it("blinks for the desktop's timeout after the last key, then stays lit", async () => {
    expect(await app.invoke("desktop.cursor_blink")).toEqual({
      ok: true,
      value: { blink: true, timeout: 3 },
    });
    const d = app.driver;
    // Quiet since the prompt: 3 s on, then steady.
    await waitForBlink(d, false, 20_000);
    await (await terminalInput(d)).sendKeys("x");
    await waitForBlink(d, true, 3_000);
    await waitForBlink(d, false, 20_000);
    await (await terminalInput(d)).sendKeys(Key.BACK_SPACE);
  });

  it("stops blinking while output goes on, and does not blink while the program hides the cursor", async () => {
    const d = app.driver;
    await typeInTerminal(d, "for i in $(seq 1 200); do echo tick-$i; sleep 0.3; done");
    await waitForScreen(d, /^tick-1 *$/m);
    // A line every 0.3 s: the blink ends 3 s after the key all the same.
    await waitForBlink(d, false, 20_000);
    expect(await whileOutputGoesOn(d, "tick", 5, () => blinking(d))).not.toContain(true);
    await interrupt(d);

    // Hidden, as top has it: a key and its echo start no blink.
    await typeInTerminal(d, "printf '\\e[?25lhidden\\n'; read line; printf '\\e[?25h'");
    await waitForScreen(d, /^hidden *$/m);
    await (await terminalInput(d)).sendKeys("y");
    await waitForScreen(d, /^y *$/m);
    expect(await blinking(d)).toBe(false);
    await (await terminalInput(d)).sendKeys(Key.ENTER);
    await waitForPromptLine(d);
  });

  /** What the scroll bar shows, and the page's animations and transitions. */
  const scrollbar = (d: WebDriver) =>
    d.executeScript(`
      const bar = document.querySelector(
        ".terminal-view:not([style*='none']) .xterm-scrollable-element > .scrollbar.vertical");
      const style = getComputedStyle(bar);
      return { opacity: style.opacity, animations: document.getAnimations().length };`) as Promise<{
      opacity: string;
      animations: number;
    }>;

  async function waitForScrollbar(d: WebDriver, opacity: string): Promise<void> {
    await d.wait(
      async () => (await scrollbar(d)).opacity === opacity,
      5_000,
      `the scroll bar's opacity never went ${opacity}`,
    );
  }

  // The emulator's own scroll bar comes up at each scroll and fades out over
  // 800 ms from 500 ms after it, which a line of output a second starts
  // again before it ends: the window then redraws without pause.
  it("shows the scroll bar with no animation: hidden while output scrolls with the pointer away, shown under the pointer and while scrolled back", async () => {
    const d = app.driver;
    await pointAt(d, win, ".session-list");
    await typeInTerminal(d, "seq 200; for i in $(seq 1 200); do echo tock-$i; sleep 1; done");
    await waitForScreen(d, /^tock-1 *$/m);
    const away = await whileOutputGoesOn(d, "tock", 4, () => scrollbar(d));
    expect(away.filter((s) => s.animations > 0 || s.opacity !== "0")).toEqual([]);

    await pointAt(d, win, ".terminal-container");
    await waitForScrollbar(d, "1");
    const over = await whileOutputGoesOn(d, "tock", 2, () => scrollbar(d));
    expect(over.filter((s) => s.animations > 0 || s.opacity !== "1")).toEqual([]);

    // Scrolled back with the keys, the pointer away: shown, and can be seen.
    await pointAt(d, win, ".session-list");
    await waitForScrollbar(d, "0");
    await (await terminalInput(d)).sendKeys(Key.chord(Key.SHIFT, Key.PAGE_UP));
    await waitForScrollbar(d, "1");
    await app.screenshot("terminal-scrolled-back");
    const back = await whileOutputGoesOn(d, "tock", 2, () => scrollbar(d));
    expect(back.filter((s) => s.animations > 0 || s.opacity !== "1")).toEqual([]);
    await interrupt(d);
    await waitForScrollbar(d, "0");
  });
});

describe("a tab where the desktop has blinking off", () => {
  it("never blinks", async () => {
    const { app } = await appWithGtkSettings("gtk-cursor-blink=false");
    try {
      expect((await app.invoke("desktop.cursor_blink")).value).toMatchObject({ blink: false });
      const d = app.driver;
      await waitForBlink(d, false, 10_000);
      await (await terminalInput(d)).sendKeys("x");
      // The echo of the key is output too; neither starts a blink.
      await d.wait(
        async () =>
          (await d.executeScript(`${ACTIVE_TERM_JS}
            const b = activeTerm().buffer.active;
            return b.getLine(b.baseY + b.cursorY).translateToString(true).endsWith("x");`)) ===
          true,
        10_000,
      );
      expect(await blinking(d)).toBe(false);
    } finally {
      await app.stop();
    }
  });
});
