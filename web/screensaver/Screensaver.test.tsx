import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setScreensaverMinutes } from "../stores/settingsStore";
import { loadImages } from "./frames";
import { Screensaver } from "./Screensaver";

// The pictures load only where a test gives them (jsdom loads none).
vi.mock("./frames", async (importOriginal) => {
  const real = await importOriginal<typeof import("./frames")>();
  return { ...real, loadImages: vi.fn(real.loadImages) };
});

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

describe("the running cat", () => {
  // Ten pictures of the frames' size, told apart by their order.
  const pictures = Array.from(
    { length: 10 },
    (_, i) => ({ width: 340, height: 256, frame: i }) as unknown as HTMLImageElement,
  );
  // What a 2D context is asked for; only the pictures drawn are looked at.
  const ctx = {
    clearRect: vi.fn(),
    drawImage: vi.fn(),
    save: vi.fn(),
    restore: vi.fn(),
    translate: vi.fn(),
    scale: vi.fn(),
  };
  const canvas = () => document.querySelector<HTMLCanvasElement>(".screensaver-canvas")!;
  /** The canvas's place from its transform: x, y and whether it is mirrored. */
  const place = () => {
    const m = /^translate\((-?[\d.]+)px, (-?[\d.]+)px\)( scaleX\(-1\))?$/.exec(
      canvas().style.transform,
    );
    expect(m, canvas().style.transform).not.toBeNull();
    return { x: Number(m![1]), y: Number(m![2]), mirrored: m![3] !== undefined };
  };
  const setPixelRatio = (ratio: number) =>
    Object.defineProperty(window, "devicePixelRatio", { value: ratio, configurable: true });

  beforeEach(() => {
    vi.mocked(loadImages).mockResolvedValue(pictures);
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(
      ctx as unknown as CanvasRenderingContext2D,
    );
    ctx.clearRect.mockClear();
    ctx.drawImage.mockClear();
    setPixelRatio(1);
  });
  afterEach(() => {
    vi.mocked(loadImages).mockReset();
    setPixelRatio(1);
  });

  /** Shows the screensaver with the given random values and lets the pictures load. */
  async function show(random: number) {
    vi.spyOn(Math, "random").mockReturnValue(random);
    render(<Screensaver />);
    wait(60_000);
    await act(async () => {});
    wait(20);
  }

  it("is a canvas of the cat's size, not the window's, moved by its transform", async () => {
    // Random 0: feet at x 0 and 30 % down the 1024 x 768 window, 64 px high, running right.
    await show(0);
    expect([canvas().width, canvas().height]).toEqual([85, 64]);
    expect([canvas().style.width, canvas().style.height]).toEqual(["85px", "64px"]);
    expect(ctx.drawImage).toHaveBeenLastCalledWith(pictures[0], 0, 0, 85, 64);
    const start = place();
    // Its feet, the bottom centre, on the point (a frame's step past x 0).
    expect(start.x).toBeCloseTo(-42.5, 0);
    expect([start.y, start.mirrored]).toEqual([166.4, false]);
    wait(1_000);
    const later = place();
    expect(later.x).toBeGreaterThan(start.x);
    expect(later.y).toBe(start.y);
    // The canvas kept its size: moving it draws nothing.
    expect([canvas().width, canvas().height]).toEqual([85, 64]);
  });

  it("moves 10 times a second, not at every display refresh", async () => {
    await show(0);
    const frames = vi.spyOn(window, "requestAnimationFrame");
    const x = new Set<number>();
    for (let ms = 0; ms < 1_000; ms += 10) {
      wait(10);
      x.add(place().x);
    }
    expect(frames.mock.calls.length).toBeGreaterThanOrEqual(9);
    expect(frames.mock.calls.length).toBeLessThanOrEqual(11);
    expect(x.size).toBeLessThanOrEqual(11);
  });

  it("gives its canvas's pixels back when dismissed", async () => {
    await show(0);
    const drawn = canvas();
    expect(drawn.width * drawn.height).toBeGreaterThan(0);
    fireEvent.keyDown(window, { key: "a" });
    expect(overlay()).toBeNull();
    expect([drawn.width, drawn.height]).toEqual([0, 0]);
  });

  it("draws again only when the running picture changes", async () => {
    await show(0);
    wait(1_000);
    // 1.35 pictures a second at the slowest speed: the first, then the second.
    expect(ctx.drawImage.mock.calls.map((c) => (c[0] as { frame: number }).frame)).toEqual([0, 1]);
  });

  it("runs left mirrored, and at ratio 2 has twice the pixels at the same size on screen", async () => {
    // Random values near 1: running left, 88 px high.
    await show(0.999999);
    expect(place().mirrored).toBe(true);
    expect([canvas().width, canvas().height]).toEqual([116, 87]);
    setPixelRatio(2);
    act(() => void window.dispatchEvent(new Event("resize")));
    wait(120);
    expect([canvas().width, canvas().height]).toEqual([233, 175]);
    expect(canvas().style.height).toMatch(/^87\.99/);
    expect(place().mirrored).toBe(true);
  });
});
