import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { COLLECT_AFTER_CLOSE_MS, createEmulator, type Emulator } from "./emulator";
import { openJsdomTerminal, type JsdomTerminal } from "./jsdomTerminal";
import { terminalPalettes } from "./palettes";

// jsdom has no WebGL: a renderer that adds a canvas as the real one does
// and records, when it is released, whether its emulator was gone by then.
const webgl = vi.hoisted(() => ({ releasedAfterEmulator: [] as boolean[] }));
vi.mock("./webglRenderer", () => ({
  attachWebglRenderer: (term: Terminal) => {
    const canvas = document.createElement("canvas");
    canvas.width = 640;
    canvas.height = 480;
    term.element!.querySelector(".xterm-screen")!.append(canvas);
    return () => webgl.releasedAfterEmulator.push(!term.element!.isConnected);
  },
}));

let jsdom: JsdomTerminal | null = null;
afterEach(() => jsdom?.dispose());

describe("the emulator's character widths", () => {
  // The cells each text takes as a server's C library counts them (wc -L in
  // a UTF-8 locale); the line editors on the server place the cursor by them.
  it.each([
    ["an emoji", "\u{1F600}", 2],
    ["an emoji and a bar", "\u{1F600}|", 3],
    ["emoji of Unicode 9 to 11", "\u{1F923}\u{1F9D0}\u{1F970}", 6],
    ["CJK", "中文字", 6],
    ["a letter and a combining accent", "e\u0301", 1],
    ["combining marks after CJK", "中\u0301\u0302x", 3],
  ])("gives %s the cells the server counts", async (_name, text, cells) => {
    let emulator: Emulator;
    jsdom = openJsdomTerminal((element) => {
      emulator = createEmulator(element, 14, terminalPalettes.dark);
      return emulator.term as unknown as Terminal;
    });
    await jsdom.write(text);
    expect(jsdom.term.buffer.active.cursorX).toBe(cells);
    emulator!.dispose();
  });
});

describe("the emulator's disposal", () => {
  it("releases the renderer once the emulator is gone and leaves its canvases no pixels", () => {
    let emulator: Emulator | null = null;
    jsdom = openJsdomTerminal((element) => {
      emulator = createEmulator(element, 14, terminalPalettes.dark);
      return emulator.term as unknown as Terminal;
    });
    const canvases = [...jsdom.term.element!.querySelectorAll("canvas")];
    expect(canvases.length).toBeGreaterThan(0);
    webgl.releasedAfterEmulator.length = 0;
    emulator!.dispose();
    expect(webgl.releasedAfterEmulator).toEqual([true]);
    expect(canvases.map((c) => [c.width, c.height])).toEqual(canvases.map(() => [0, 0]));
  });

  // The engine collects only as the page allocates: closed tabs' objects
  // would stay while the page is idle.
  it("has the host collect once, a moment after the last of a row of closed emulators and the last input", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    const host = installFakeHost();
    host.on("desktop.cursor_blink", () => ({ blink: false, timeout: 0 }));
    host.on("engine.caret_blink", () => null);
    host.on("engine.collect_garbage", () => null);
    const collections = () => host.calls.filter((c) => c.cmd === "engine.collect_garbage").length;
    try {
      const emulators: Emulator[] = [];
      const views = [0, 1, 2].map(() =>
        openJsdomTerminal((element) => {
          const emulator = createEmulator(element, 14, terminalPalettes.dark);
          emulators.push(emulator);
          return emulator.term as unknown as Terminal;
        }),
      );
      await vi.advanceTimersByTimeAsync(COLLECT_AFTER_CLOSE_MS * 2);
      expect(collections()).toBe(0);

      emulators[0]!.dispose();
      await vi.advanceTimersByTimeAsync(COLLECT_AFTER_CLOSE_MS - 500);
      emulators[1]!.dispose();
      await vi.advanceTimersByTimeAsync(COLLECT_AFTER_CLOSE_MS - 1);
      expect(collections()).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(collections()).toBe(1);
      await vi.advanceTimersByTimeAsync(COLLECT_AFTER_CLOSE_MS * 2);
      expect(collections()).toBe(1);

      // The user's keys, clicks and scrolls put it off (it holds the page
      // for a moment); once done, they ask for nothing.
      emulators[2]!.dispose();
      const input = (type: string) => window.dispatchEvent(new Event(type));
      for (const type of ["keydown", "pointerdown", "wheel"]) {
        await vi.advanceTimersByTimeAsync(COLLECT_AFTER_CLOSE_MS - 500);
        input(type);
      }
      await vi.advanceTimersByTimeAsync(COLLECT_AFTER_CLOSE_MS - 1);
      expect(collections()).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(collections()).toBe(2);
      input("keydown");
      await vi.advanceTimersByTimeAsync(COLLECT_AFTER_CLOSE_MS * 2);
      expect(collections()).toBe(2);
      for (const view of views) view.dispose();
    } finally {
      host.restore();
      vi.useRealTimers();
    }
  });
});

describe("the emulator's cursor blink", () => {
  let host: FakeHost;
  let emulator: Emulator | null = null;
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"],
    });
    host = installFakeHost();
  });
  afterEach(() => {
    emulator?.dispose();
    emulator = null;
    host.restore();
    vi.useRealTimers();
  });

  async function open(settings: { blink: boolean; timeout: number }) {
    host.on("desktop.cursor_blink", () => settings);
    host.on("engine.caret_blink", () => null);
    jsdom = openJsdomTerminal((element) => {
      emulator = createEmulator(element, 14, terminalPalettes.dark);
      return emulator.term as unknown as Terminal;
    });
    // The host's answer.
    await vi.advanceTimersByTimeAsync(0);
    return jsdom.term;
  }

  // The web engine's caret in the focused text field blinks with a frame
  // a blink: it is steady whenever no terminal cursor blinks.
  const engineCaret = () =>
    host.calls.filter((c) => c.cmd === "engine.caret_blink").map((c) => c.args.on);

  it("blinks for the desktop's timeout after a key, click or focus, then stays lit", async () => {
    const term = await open({ blink: true, timeout: 2 });
    expect(term.options.cursorBlink).toBe(true);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(term.options.cursorBlink).toBe(false);

    const activities: [string, () => void][] = [
      ["a key", () => term.input("l")],
      ["a click", () => term.element!.dispatchEvent(new Event("pointerdown"))],
      ["focus", () => term.textarea!.dispatchEvent(new FocusEvent("focus"))],
    ];
    for (const [what, act] of activities) {
      act();
      await vi.advanceTimersByTimeAsync(20);
      expect(term.options.cursorBlink, what).toBe(true);
      await vi.advanceTimersByTimeAsync(1_900);
      expect(term.options.cursorBlink, what).toBe(true);
      await vi.advanceTimersByTimeAsync(100);
      expect(term.options.cursorBlink, what).toBe(false);
    }
  });

  // Each blink is a frame: a tab showing tail -f or top would blink for good.
  it("stops blinking after the timeout while output goes on", async () => {
    const term = await open({ blink: true, timeout: 2 });
    const seen: boolean[] = [];
    for (let line = 0; line < 20; line++) {
      term.write(`line ${line}\r\n`);
      await vi.advanceTimersByTimeAsync(500);
      seen.push(term.options.cursorBlink!);
    }
    // Blinking for the first 2 s, steady for the 8 s after.
    expect(seen.indexOf(false)).toBe(3);
    expect(seen.slice(3)).not.toContain(true);
    expect(engineCaret().at(-1)).toBe(false);
  });

  // The renderer blinks a hidden cursor all the same, a frame a blink.
  it.each([
    ["shown again", "\x1b[?25h", true],
    ["shown by a soft reset", "\x1b[!p", true],
    ["shown by a full reset", "\x1bc", true],
    ["left hidden by other modes", "\x1b[?1h\x1b[?1049l", false],
  ])(
    "does not blink while the program hides the cursor, and blinks again once it is %s",
    async (_name, after, blinksAgain) => {
      const term = await open({ blink: true, timeout: 2 });
      const write = async (text: string) => {
        term.write(text);
        await vi.advanceTimersByTimeAsync(20);
      };
      for (const hide of ["\x1b[?25l", "\x1b[?1049;25l"]) {
        await write(`top${hide}`);
        expect(term.options.cursorBlink, hide).toBe(false);
        // A key does not bring the blink back either.
        term.input("q");
        await vi.advanceTimersByTimeAsync(20);
        expect(term.options.cursorBlink, hide).toBe(false);
        expect(engineCaret().at(-1), hide).toBe(false);
        await write(`${after}$ `);
        expect(term.options.cursorBlink, hide).toBe(blinksAgain);
        await write("\x1b[?25h");
      }
      // Shown after the timeout since the last key, it stays lit.
      await write("\x1b[?25l");
      await vi.advanceTimersByTimeAsync(2_000);
      await write("\x1b[?25h");
      expect(term.options.cursorBlink).toBe(false);
    },
  );

  it("has the engine's caret blink only while a terminal cursor blinks", async () => {
    const term = await open({ blink: true, timeout: 2 });
    expect(engineCaret()).toEqual([true]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(engineCaret()).toEqual([true, false]);
    term.input("l");
    await vi.advanceTimersByTimeAsync(20);
    expect(engineCaret()).toEqual([true, false, true]);
    // A tab closed while its cursor blinks leaves no cursor blinking.
    emulator!.dispose();
    emulator = null;
    expect(engineCaret()).toEqual([true, false, true, false]);
  });

  it("keeps the engine's caret steady where the desktop has blinking off", async () => {
    await open({ blink: false, timeout: 10 });
    expect(engineCaret().at(-1)).toBe(false);
    emulator!.dispose();
    emulator = null;
    expect(engineCaret().at(-1)).toBe(false);
  });

  it("never blinks while the desktop has blinking off", async () => {
    const term = await open({ blink: false, timeout: 10 });
    expect(term.options.cursorBlink).toBe(false);
    term.write("output");
    term.input("typed");
    await vi.advanceTimersByTimeAsync(100);
    expect(term.options.cursorBlink).toBe(false);
  });
});
