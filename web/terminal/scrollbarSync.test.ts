import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { openJsdomTerminal, type JsdomTerminal } from "./jsdomTerminal";
import { syncScrollbarOncePerFrame } from "./scrollbarSync";

interface Scrollable {
  setScrollDimensions(d: { height?: number; scrollHeight?: number }): void;
  setScrollPosition(p: { scrollTop?: number }): void;
}

let jsdom: JsdomTerminal;
let term: Terminal;
let calls: string[];
const runFrames = () => jsdom.runFrames();
const write = (text: string) => jsdom.write(text);

beforeEach(() => {
  jsdom = openJsdomTerminal({ rows: 5, cols: 20, scrollback: 50 });
  term = jsdom.term;
  // Every update of the scroll bar goes through its scrollable element.
  const scrollable = (
    term as unknown as { _core: { _viewport: { _scrollableElement: Scrollable } } }
  )._core._viewport._scrollableElement;
  calls = [];
  const dims = scrollable.setScrollDimensions.bind(scrollable);
  scrollable.setScrollDimensions = (d) => {
    calls.push("dimensions");
    dims(d);
  };
  const position = scrollable.setScrollPosition.bind(scrollable);
  scrollable.setScrollPosition = (p) => {
    calls.push("position");
    position(p);
  };
});

afterEach(() => jsdom.dispose());

const dimensionUpdates = () => calls.filter((c) => c === "dimensions").length;

describe("syncScrollbarOncePerFrame", () => {
  it("brings the scroll bar up to date at the next frame, not on every scrolled line", async () => {
    // Without it, each scrolled line updates the scroll bar at once.
    await write("y\r\n".repeat(40));
    expect(dimensionUpdates()).toBeGreaterThanOrEqual(35);
    syncScrollbarOncePerFrame(term);
    runFrames();
    calls = [];
    await write("y\r\n".repeat(200));
    expect(calls).toEqual([]);
    runFrames();
    // This update and the emulator's own of the frame.
    expect(dimensionUpdates()).toBeGreaterThanOrEqual(1);
    expect(dimensionUpdates()).toBeLessThanOrEqual(2);
    calls = [];
    await write("y\r\n".repeat(20));
    runFrames();
    expect(dimensionUpdates()).toBeGreaterThanOrEqual(1);
    expect(dimensionUpdates()).toBeLessThanOrEqual(2);
  });

  it("leaves the emulator's own updates as they are", () => {
    syncScrollbarOncePerFrame(term);
    runFrames();
    calls = [];
    term.resize(30, 8);
    runFrames();
    expect(calls).toContain("dimensions");
  });

  it("drops an update still waiting once stopped; the buffer's scrolls update at once again", async () => {
    const stop = syncScrollbarOncePerFrame(term);
    runFrames();
    await write("y\r\n".repeat(30));
    const waiting = jsdom.frames.size;
    stop();
    expect(jsdom.frames.size).toBe(waiting - 1);
    runFrames();
    calls = [];
    await write("y\r\n".repeat(10));
    expect(dimensionUpdates()).toBe(10);
  });
});
