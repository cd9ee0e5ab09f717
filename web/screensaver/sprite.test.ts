import { describe, expect, it } from "vitest";
import {
  canvasSize,
  createSprites,
  frameIndex,
  frameStep,
  placeSprite,
  stepSprite,
  type Sprite,
} from "./sprite";

const sprite = (over: Partial<Sprite> = {}): Sprite => ({
  lane: 0.5,
  x: 0.5,
  dir: 1,
  speed: 0.03,
  size: 80,
  framePhase: 0,
  ...over,
});

describe("sprite motion", () => {
  it.each([
    ["runs right", sprite({ x: 0.5 }), 0.1, 0.503, 1],
    ["turns left 5 % past the right edge", sprite({ x: 1.049, dir: 1 }), 0.1, 1.05, -1],
    ["turns right 5 % past the left edge", sprite({ x: -0.049, dir: -1 }), 0.1, -0.05, 1],
    ["keeps running left inside the window", sprite({ x: 0.2, dir: -1 }), 0.1, 0.197, -1],
  ])("%s", (_, s, dt, x, dir) => {
    stepSprite(s, dt);
    expect(s.x).toBeCloseTo(x, 9);
    expect(s.dir).toBe(dir);
  });

  it("advances the running frames by dt x (0.75 + speed x 30)", () => {
    const s = sprite({ speed: 0.04 });
    stepSprite(s, 0.1);
    expect(s.framePhase).toBeCloseTo(0.1 * (0.75 + 1.2), 9);
  });

  it.each([
    [1000, 1016, 0.016],
    [1000, 5000, 0.1],
    [1000, 900, 0],
  ])("a frame from %s ms to %s ms steps %s s", (a, b, dt) => {
    expect(frameStep(a, b)).toBeCloseTo(dt, 9);
  });

  it.each([
    [0, 0],
    [9.99, 9],
    [10, 0],
    [23.5, 3],
    [-0.5, 9],
    [-10, 0],
  ])("phase %s draws frame %s", (phase, index) => {
    expect(frameIndex(phase)).toBe(index);
  });
});

describe("placing the picture", () => {
  it("at ratio 2 the canvas has twice the pixels and the cat keeps its size on screen", () => {
    const size = canvasSize(800, 600, 2);
    expect(size).toEqual({ width: 1600, height: 1200, ratio: 2 });
    const p = placeSprite(sprite({ size: 64, x: 0.25, lane: 0.5 }), size.width, size.height, 2, {
      width: 340,
      height: 256,
    });
    expect(p.height).toBe(128);
    expect(p.width).toBeCloseTo(170, 9);
    expect(p.footX).toBe(400);
    expect(p.left).toBeCloseTo(400 - 85, 9);
    expect(p.top).toBe(600 - 128);
  });

  it("floors fractional canvas sizes and uses ratio 1 when none is reported", () => {
    expect(canvasSize(1001, 701, 1.5)).toEqual({ width: 1501, height: 1051, ratio: 1.5 });
    expect(canvasSize(800, 600, 0)).toEqual({ width: 800, height: 600, ratio: 1 });
  });

  it("mirrors a cat running left", () => {
    const p = placeSprite(sprite({ dir: -1 }), 100, 100, 1, { width: 300, height: 256 });
    expect(p.mirrored).toBe(true);
  });
});

describe("createSprites", () => {
  it.each([
    ["lowest", () => 0, { lane: 0.3, x: 0, dir: 1, speed: 0.02, size: 64 }],
    ["highest", () => 0.999999, { lane: 0.75, x: 1, dir: -1, speed: 0.04, size: 88 }],
  ])("draws every value from its range (%s random values)", (_, random, expected) => {
    const [s] = createSprites(random);
    expect(s!.framePhase).toBe(0);
    expect(s!.dir).toBe(expected.dir);
    for (const key of ["lane", "x", "speed", "size"] as const)
      expect(s![key]).toBeCloseTo(expected[key], 4);
  });
});
