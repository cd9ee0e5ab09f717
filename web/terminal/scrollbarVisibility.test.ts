import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { openJsdomTerminal, type JsdomTerminal } from "./jsdomTerminal";
import { showScrollbarWhileScrolledBack, SCROLLED_BACK_CLASS } from "./scrollbarVisibility";

let jsdom: JsdomTerminal;
let term: Terminal;
let container: HTMLElement;
let stop: () => void;

beforeEach(() => {
  jsdom = openJsdomTerminal({ rows: 5, cols: 20, scrollback: 50 });
  term = jsdom.term;
  container = term.element!.parentElement!;
  stop = showScrollbarWhileScrolledBack(term, container);
});
afterEach(() => {
  stop();
  jsdom.dispose();
});

const lines = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => `line ${from + i}\r\n`).join("");
/**
 * Scrolls the view as the user's wheel or keys do in the end: the emulator's
 * own scrollLines goes through the laid-out viewport, which jsdom has not.
 */
const scrollView = (lines: number) =>
  (
    term as unknown as { _core: { _bufferService: { scrollLines(n: number): void } } }
  )._core._bufferService.scrollLines(lines);
const scrolledBack = () => container.classList.contains(SCROLLED_BACK_CLASS);

describe("the scroll bar's scrolled-back mark", () => {
  // The scroll bar shows while the mark is on: output that scrolls at the
  // end of the buffer must leave it off, or every line would bring it up.
  it("stays off while output scrolls the buffer at its end", async () => {
    for (let i = 0; i < 30; i += 3) {
      await jsdom.write(lines(i, 3));
      expect(scrolledBack(), `after line ${i + 2}`).toBe(false);
    }
    expect(term.buffer.active.baseY).toBeGreaterThan(20);
  });

  it("is on while the view is scrolled back, through more output, and off back at the end", async () => {
    await jsdom.write(lines(0, 20));
    scrollView(-3);
    expect(scrolledBack()).toBe(true);
    await jsdom.write(lines(20, 5));
    expect(scrolledBack()).toBe(true);
    scrollView(1000);
    expect(scrolledBack()).toBe(false);
  });

  it.each([
    ["the program switches to the other screen", "\x1b[?1049h"],
    ["the scrollback is cleared", "\x1b[3J"],
  ])("goes off when %s", async (_name, sequence) => {
    await jsdom.write(lines(0, 20));
    scrollView(-3);
    expect(scrolledBack()).toBe(true);
    await jsdom.write(sequence);
    expect(scrolledBack()).toBe(false);
  });

  it("goes off once stopped", async () => {
    await jsdom.write(lines(0, 20));
    scrollView(-3);
    stop();
    expect(scrolledBack()).toBe(false);
    scrollView(-3);
    expect(scrolledBack()).toBe(false);
  });
});
