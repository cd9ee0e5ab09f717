import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setScreensaverMinutes } from "../stores/settingsStore";
import { Screensaver } from "./Screensaver";

const overlay = () => document.querySelector(".screensaver-overlay");
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  setScreensaverMinutes(1);
  // jsdom has no canvas and loads no pictures: the overlay still shows its hint.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("Screensaver", () => {
  it("shows after the set minutes without activity, with its hint", () => {
    render(<Screensaver />);
    wait(59_999);
    expect(overlay()).toBeNull();
    wait(1);
    expect(overlay()?.textContent).toBe("Move the mouse or press any key to continue");
  });

  it("constant activity keeps it away, restarting the timer at most once a second", () => {
    const setTimer = vi.spyOn(window, "setTimeout");
    render(<Screensaver />);
    const starts = setTimer.mock.calls.length;
    for (let i = 0; i < 300; i++) {
      wait(500);
      fireEvent.mouseMove(window);
    }
    expect(overlay()).toBeNull();
    // 300 moves over 150 s: one restart per second at most.
    expect(setTimer.mock.calls.length - starts).toBeLessThanOrEqual(151);
    wait(60_000);
    expect(overlay()).not.toBeNull();
  });

  it("stops the first event after showing before it reaches the page", () => {
    const onKey = vi.fn();
    const onWindowKey = vi.fn();
    const target = document.createElement("textarea");
    document.body.append(target);
    target.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onWindowKey);
    render(<Screensaver />);
    wait(60_000);
    const key = new KeyboardEvent("keydown", { key: "a", bubbles: true, cancelable: true });
    act(() => void target.dispatchEvent(key));
    expect(overlay()).toBeNull();
    expect(key.defaultPrevented).toBe(true);
    expect(onKey).not.toHaveBeenCalled();
    expect(onWindowKey).not.toHaveBeenCalled();
    fireEvent.keyDown(target, { key: "b" });
    expect(onKey).toHaveBeenCalledOnce();
    window.removeEventListener("keydown", onWindowKey);
    target.remove();
  });

  it("the dismissing event starts the idle time again", () => {
    render(<Screensaver />);
    wait(60_000);
    fireEvent.mouseDown(window);
    expect(overlay()).toBeNull();
    wait(59_000);
    expect(overlay()).toBeNull();
    wait(1_000);
    expect(overlay()).not.toBeNull();
  });

  it("0 minutes never shows, and listens to nothing", () => {
    setScreensaverMinutes(0);
    const listen = vi.spyOn(window, "addEventListener");
    render(<Screensaver />);
    wait(10 * 3_600_000);
    expect(overlay()).toBeNull();
    expect(listen).not.toHaveBeenCalled();
  });

  it("changing the minutes restarts the timer", () => {
    render(<Screensaver />);
    wait(50_000);
    act(() => setScreensaverMinutes(3));
    wait(60_000);
    expect(overlay()).toBeNull();
    wait(120_000);
    expect(overlay()).not.toBeNull();
  });
});
