import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { openJsdomTerminal, type JsdomTerminal } from "./jsdomTerminal";
import { trimScrollAllocations } from "./scrollAllocations";

// The real emulator in jsdom, its scrollback small enough that a few hundred
// lines recycle every line many times over.
const ROWS = 5;
const SCROLLBACK = 20;

interface Maps {
  _combined: object;
  _extendedAttrs: object;
}

let jsdom: JsdomTerminal;
let term: Terminal;
const runFrames = () => jsdom.runFrames();
const write = (text: string) => jsdom.write(text);

beforeEach(() => {
  jsdom = openJsdomTerminal({ rows: ROWS, cols: 20, scrollback: SCROLLBACK });
  term = jsdom.term;
  trimScrollAllocations(term);
});

afterEach(() => jsdom.dispose());

/** The maps of every line in the buffer. */
function lineMaps(): Set<object> {
  const lines = (
    term as unknown as { _core: { buffer: { lines: { length: number; get(i: number): Maps } } } }
  )._core.buffer.lines;
  const maps = new Set<object>();
  for (let i = 0; i < lines.length; i++) {
    maps.add(lines.get(i)._combined);
    maps.add(lines.get(i)._extendedAttrs);
  }
  return maps;
}

/** Each line's text, and whether any of its cells is underlined. */
function bufferLines(): { text: string; underline: boolean }[] {
  const buffer = term.buffer.active;
  const out = [];
  for (let i = 0; i < buffer.length; i++) {
    const line = buffer.getLine(i)!;
    let underline = false;
    for (let x = 0; x < term.cols; x++) underline ||= line.getCell(x)!.isUnderline() !== 0;
    out.push({ text: line.translateToString(true), underline });
  }
  return out;
}

describe("scrolling a full buffer", () => {
  it("gives plain lines no new attribute maps", async () => {
    await write("y\r\n".repeat(ROWS + SCROLLBACK + 10));
    const before = lineMaps();
    await write("y\r\n".repeat(500));
    const after = lineMaps();
    expect([...after].filter((m) => !before.has(m))).toEqual([]);
  });

  // A hundred lines of one kind, then a hundred of another, so that every
  // line of the second kind is a recycled line of the first: nothing of the
  // old line may show on the new one (the long ones are longer, so leftover
  // cells would show).
  const long = "x".repeat(15);
  it.each([
    ["long plain, then short plain", (i: number) => `${long}${i}`, (i: number) => `y${i}`],
    [
      "combined characters, then short plain",
      (i: number) => `e\u0301${long}${i}`,
      (i: number) => `y${i}`,
    ],
    [
      "curly underlines, then short plain",
      (i: number) => `\x1b[4:3m${long}${i}\x1b[0m`,
      (i: number) => `y${i}`,
    ],
    [
      "short plain, then combined characters",
      (i: number) => `y${i}`,
      (i: number) => `e\u0301${long}${i}`,
    ],
  ])("keeps every line's own text and attributes: %s", async (_, first, second) => {
    const written = Array.from({ length: 200 }, (_v, i) => (i < 100 ? first(i) : second(i)));
    await write(written.join("\r\n"));
    const expected = written.slice(-(ROWS + SCROLLBACK)).map((w) => ({
      // eslint-disable-next-line no-control-regex
      text: w.replace(/\x1b\[[0-9:;]*m/g, ""),
      underline: w.startsWith("\x1b[4:3m"),
    }));
    expect(bufferLines()).toEqual(expected);
  });

  it("still redraws a selection that scrolling moved, once a frame", async () => {
    await write("y\r\n".repeat(ROWS + SCROLLBACK + 10));
    const selection = (
      term as unknown as {
        _core: { _selectionService: { onRequestRedraw(l: () => void): { dispose(): void } } };
      }
    )._core._selectionService;
    const top = term.buffer.active.baseY;
    term.select(0, top + 2, 5);
    runFrames();
    let redraws = 0;
    const sub = selection.onRequestRedraw(() => redraws++);
    await write("y\r\n".repeat(3));
    expect(term.getSelectionPosition()?.start.y).toBe(top + 2 - 3);
    expect(redraws).toBe(0);
    runFrames();
    expect(redraws).toBe(1);
    sub.dispose();
  });
});
