import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import {
  CursorBlinkTimer,
  DEFAULT_CURSOR_BLINK,
  LONGEST_TIMER_MS,
  desktopCursorBlink,
} from "./cursorBlink";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A timer on the fake clock and what it set, in order. */
function blinkTimer() {
  const set: boolean[] = [];
  const timer = new CursorBlinkTimer(
    (on) => set.push(on),
    () => Date.now(),
  );
  const blinking = () => set.at(-1) ?? true;
  return { timer, set, blinking };
}

describe("the cursor's blink", () => {
  it("stops after the timeout without activity and starts again on the next", () => {
    const { timer, set, blinking } = blinkTimer();
    timer.configure({ blink: true, timeoutMs: 10_000 });
    vi.advanceTimersByTime(9_999);
    expect(blinking()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(set).toEqual([false]);

    timer.activity();
    expect(set).toEqual([false, true]);
    vi.advanceTimersByTime(10_000);
    expect(set).toEqual([false, true, false]);
  });

  it("counts the timeout from the last activity, with one change per start and stop", () => {
    const { timer, set, blinking } = blinkTimer();
    timer.configure({ blink: true, timeoutMs: 10_000 });
    // Output every second, as a busy command gives it.
    for (let s = 0; s < 30; s++) {
      vi.advanceTimersByTime(1_000);
      timer.activity();
    }
    expect(blinking()).toBe(true);
    vi.advanceTimersByTime(9_999);
    expect(blinking()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(set).toEqual([false]);
    // One timer at a time, not one per activity.
    timer.activity();
    timer.activity();
    expect(vi.getTimerCount()).toBe(1);
  });

  it("does not blink at all while the desktop has blinking off", () => {
    const { timer, set } = blinkTimer();
    timer.configure({ blink: false, timeoutMs: 10_000 });
    expect(set).toEqual([false]);
    timer.activity();
    vi.advanceTimersByTime(60_000);
    expect(set).toEqual([false]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("takes a shorter timeout that arrives while it blinks at once", () => {
    const { timer, set } = blinkTimer();
    vi.advanceTimersByTime(3_000);
    timer.configure({ blink: true, timeoutMs: 2_000 });
    expect(set).toEqual([false]);
  });

  // GNOME's largest timeout, what its "blink for good" sets: in milliseconds
  // past what a timer holds, which would fire at once and again without end.
  it.each([
    ["the desktop's largest timeout", 2_147_483_647 * 1000],
    ["a timeout just past what a timer holds", LONGEST_TIMER_MS + 1],
  ])("blinks for good with %s, with no timer at all", (_name, timeoutMs) => {
    const { timer, set } = blinkTimer();
    const setTimeoutSpy = vi.spyOn(globalThis, "setTimeout");
    timer.configure({ blink: true, timeoutMs });
    vi.advanceTimersByTime(60_000);
    timer.activity();
    vi.advanceTimersByTime(60_000);
    expect(set).toEqual([]);
    expect(setTimeoutSpy).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    // The desktop turning blinking off still stops it.
    timer.configure({ blink: false, timeoutMs });
    expect(set).toEqual([false]);
  });

  it("changes nothing once disposed of", () => {
    const { timer, set } = blinkTimer();
    timer.dispose();
    timer.configure({ blink: false, timeoutMs: 1 });
    timer.activity();
    vi.advanceTimersByTime(60_000);
    expect(set).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("the desktop's blink settings", () => {
  let host: FakeHost;
  beforeEach(() => (host = installFakeHost()));
  afterEach(() => host.restore());

  it.each([
    ["blinking for 10 s", { blink: true, timeout: 10 }, { blink: true, timeoutMs: 10_000 }],
    ["blinking for 3 s", { blink: true, timeout: 3 }, { blink: true, timeoutMs: 3_000 }],
    ["blinking off", { blink: false, timeout: 10 }, { blink: false, timeoutMs: 10_000 }],
    [
      "a timeout of 0, which GTK takes as off",
      { blink: true, timeout: 0 },
      { blink: false, timeoutMs: 0 },
    ],
    ["an answer of another shape", { blink: "yes" }, DEFAULT_CURSOR_BLINK],
    ["a negative timeout", { blink: true, timeout: -1 }, DEFAULT_CURSOR_BLINK],
  ])("reads %s", async (_name, answer, settings) => {
    host.on("desktop.cursor_blink", () => answer);
    await expect(desktopCursorBlink()).resolves.toEqual(settings);
  });

  it("falls back to GTK's defaults when the host cannot tell", async () => {
    host.on("desktop.cursor_blink", () => {
      throw "the window is gone";
    });
    await expect(desktopCursorBlink()).resolves.toEqual(DEFAULT_CURSOR_BLINK);
  });
});
