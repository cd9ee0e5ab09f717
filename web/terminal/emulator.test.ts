import { afterEach, describe, expect, it } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { createEmulator } from "./emulator";
import { openJsdomTerminal, type JsdomTerminal } from "./jsdomTerminal";
import { terminalPalettes } from "./palettes";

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
    jsdom = openJsdomTerminal((element) => {
      const emulator = createEmulator(element, 14, terminalPalettes.dark);
      return emulator.term as unknown as Terminal;
    });
    await jsdom.write(text);
    expect(jsdom.term.buffer.active.cursorX).toBe(cells);
  });
});
