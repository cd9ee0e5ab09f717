// The running cat's motion: one sprite per showing, stepped once per
// animation frame. Pure functions, so the motion is tested without a canvas.

export interface Sprite {
  /** Vertical position of the feet, as a share of the window's height. */
  lane: number;
  /** Horizontal position of the centre, as a share of the window's width. */
  x: number;
  dir: 1 | -1;
  /** Shares of the width per second. */
  speed: number;
  /** Height in CSS pixels. */
  size: number;
  framePhase: number;
}

export const FRAME_COUNT = 10;
/** Longest step of one frame in seconds: a hidden window does not make the cat jump. */
const MAX_STEP_S = 0.1;

const between = (random: () => number, low: number, high: number) => low + (high - low) * random();

export function createSprites(random: () => number = Math.random): Sprite[] {
  return [
    {
      lane: between(random, 0.3, 0.75),
      x: random(),
      dir: random() < 0.5 ? 1 : -1,
      speed: between(random, 0.02, 0.04),
      size: between(random, 64, 88),
      framePhase: 0,
    },
  ];
}

/** Seconds between two frame times in ms, clamped to 0 .. 0.1. */
export function frameStep(previousMs: number, nowMs: number): number {
  return Math.min(MAX_STEP_S, Math.max(0, (nowMs - previousMs) / 1000));
}

/** Moves the sprite by dt seconds, turning it 5 % beyond either edge. */
export function stepSprite(s: Sprite, dt: number): void {
  s.x += s.dir * s.speed * dt;
  if (s.x > 1.05) {
    s.x = 1.05;
    s.dir = -1;
  } else if (s.x < -0.05) {
    s.x = -0.05;
    s.dir = 1;
  }
  s.framePhase += dt * (0.75 + s.speed * 30);
}

/** The picture to draw: floor(framePhase) modulo the frame count, never negative. */
export function frameIndex(framePhase: number): number {
  return ((Math.floor(framePhase) % FRAME_COUNT) + FRAME_COUNT) % FRAME_COUNT;
}

export interface Placement {
  /** Left, top, width and height in the area's pixels, before any mirroring. */
  left: number;
  top: number;
  width: number;
  height: number;
  /** The feet point, the centre of the bottom edge; mirroring happens around it. */
  footX: number;
  mirrored: boolean;
}

/** Where the picture goes in an area of the given size (the window, in CSS pixels, at ratio 1). */
export function placeSprite(
  s: Sprite,
  areaWidth: number,
  areaHeight: number,
  pixelRatio: number,
  picture: { width: number; height: number },
): Placement {
  const height = s.size * pixelRatio;
  const width = (height * picture.width) / picture.height;
  const footX = s.x * areaWidth;
  const footY = s.lane * areaHeight;
  return {
    left: footX - width / 2,
    top: footY - height,
    width,
    height,
    footX,
    mirrored: s.dir === -1,
  };
}

/**
 * The transform that takes a box of the placement's size from the window's
 * top left corner to its place; a cat running left is mirrored around its
 * centre line (the box's transform origin is its bottom centre, the feet).
 */
export function catTransform(p: Placement): string {
  const place = `translate(${p.left.toFixed(2)}px, ${p.top.toFixed(2)}px)`;
  return p.mirrored ? `${place} scaleX(-1)` : place;
}

/** The canvas size in device pixels for a box of the given CSS size, with ratio 1 when none is reported. */
export function canvasSize(
  innerWidth: number,
  innerHeight: number,
  devicePixelRatio: number | undefined,
): { width: number; height: number; ratio: number } {
  const ratio = devicePixelRatio || 1;
  return { width: Math.floor(innerWidth * ratio), height: Math.floor(innerHeight * ratio), ratio };
}
