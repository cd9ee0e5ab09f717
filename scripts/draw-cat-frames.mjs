#!/usr/bin/env node
// Draws the screensaver's ten running-cat frames as RGBA PNGs with a
// transparent background (web/screensaver/frames/run-1.png .. run-10.png).
// The cat is made of a few vector shapes (ellipses, capsules, triangles)
// posed by a gallop cycle and rasterised here with 4x4 supersampling, so the
// artwork can be reviewed and redrawn with nothing but Node:
//   node scripts/draw-cat-frames.mjs
// The PNGs are committed; the build never runs this script.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

const WIDTH = 340;
const HEIGHT = 256;
const FRAMES = 10;
const SAMPLES = 4;
const OUTLINE = 3.2;
const out = join(dirname(fileURLToPath(import.meta.url)), "..", "web", "screensaver", "frames");

// ---- shapes as signed distances (negative inside) ----

function ellipse(cx, cy, rx, ry, angle = 0) {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return (x, y) => {
    const dx = x - cx;
    const dy = y - cy;
    const u = (dx * c + dy * s) / rx;
    const v = (-dx * s + dy * c) / ry;
    return (Math.hypot(u, v) - 1) * Math.min(rx, ry);
  };
}

function capsule(ax, ay, bx, by, r) {
  return (x, y) => {
    const px = x - ax;
    const py = y - ay;
    const vx = bx - ax;
    const vy = by - ay;
    const t = Math.max(0, Math.min(1, (px * vx + py * vy) / (vx * vx + vy * vy || 1)));
    return Math.hypot(px - vx * t, py - vy * t) - r;
  };
}

function triangle(points) {
  return (x, y) => {
    let d = Infinity;
    let inside = true;
    for (let i = 0; i < 3; i++) {
      const [ax, ay] = points[i];
      const [bx, by] = points[(i + 1) % 3];
      d = Math.min(d, capsule(ax, ay, bx, by, 0)(x, y));
      const cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
      if (cross < 0) inside = false;
    }
    return inside ? -d : d;
  };
}

// ---- the cat's pose for one phase of the gallop (0 .. 2π) ----

/** A leg from its hip: upper and lower segment at the given swing and knee bend. */
function leg(hx, hy, swing, bend, upper, lower, r) {
  const kx = hx + Math.sin(swing) * upper;
  const ky = hy + Math.cos(swing) * upper;
  const fx = kx + Math.sin(swing + bend) * lower;
  const fy = ky + Math.cos(swing + bend) * lower;
  return [capsule(hx, hy, kx, ky, r), capsule(kx, ky, fx, fy, r * 0.8), ellipse(fx + 4, fy + 2, r, r * 0.7)];
}

function pose(phase) {
  const bob = -7 * Math.sin(2 * phase);
  const stretch = 6 * Math.cos(phase);
  const tilt = 0.06 * Math.sin(phase);
  const by = 142 + bob;
  const fur = "#e3913f";
  const shade = "#b96b2a";
  const light = "#f6d3a6";
  // Front legs reach forward while the back legs push off, then they gather.
  const front = (off) => Math.sin(phase + off) * 0.75 - 0.1;
  const back = (off) => Math.sin(phase + Math.PI + off) * 0.75 + 0.1;
  const knee = (off) => -0.9 * Math.max(0, Math.sin(phase + off + Math.PI / 2));
  const hock = (off) => 0.9 * Math.max(0, Math.sin(phase + Math.PI + off + Math.PI / 2));
  const tailWave = Math.sin(phase * 1 + 1) * 14;

  const far = [
    ...leg(222 + stretch, by + 8, front(0.6), knee(0.6), 42, 40, 10),
    ...leg(98 - stretch, by + 4, back(0.6), hock(0.6), 40, 44, 12),
  ];
  const near = [
    ...leg(212 + stretch, by + 14, front(0), knee(0), 42, 40, 11),
    ...leg(108 - stretch, by + 10, back(0), hock(0), 40, 44, 13),
  ];
  const tail = [
    capsule(72 - stretch, by - 14, 44 - stretch, by - 40 + tailWave * 0.4, 8),
    capsule(44 - stretch, by - 40 + tailWave * 0.4, 26 - stretch, by - 78 + tailWave, 7),
    capsule(26 - stretch, by - 78 + tailWave, 30 - stretch, by - 104 + tailWave * 1.2, 6.5),
  ];
  const hx = 268 + stretch;
  const hy = by - 38 - bob * 0.3;
  const body = [ellipse(160, by, 100 + stretch, 40, tilt)];
  const belly = [ellipse(165, by + 18, 70 + stretch, 16, tilt)];
  const head = [
    ellipse(hx, hy, 40, 36),
    triangle([
      [hx - 30, hy - 18],
      [hx - 18, hy - 62],
      [hx - 2, hy - 30],
    ]),
    triangle([
      [hx + 2, hy - 32],
      [hx + 24, hy - 60],
      [hx + 32, hy - 14],
    ]),
    ellipse(hx + 30, hy + 10, 18, 14),
  ];
  const face = [
    { shape: ellipse(hx + 30, hy + 14, 13, 9), color: light },
    { shape: triangle([[hx - 23, hy - 24], [hx - 17, hy - 50], [hx - 8, hy - 30]]), color: "#f0a8a0" },
    { shape: ellipse(hx + 14, hy - 6, 7, 8), color: "#fdfbe8" },
    { shape: ellipse(hx + 16, hy - 5, 3.2, 6), color: "#1d1a14" },
    { shape: ellipse(hx + 44, hy + 6, 4.5, 3.5), color: "#d46a78" },
  ];
  const stripes = [-40, -10, 20, 50].map((dx) => ({
    shape: capsule(160 + dx, by - 40, 150 + dx, by - 18, 5),
    color: shade,
  }));
  return [
    ...far.map((shape) => ({ shape, color: shade, outline: true })),
    ...tail.map((shape) => ({ shape, color: fur, outline: true })),
    ...body.map((shape) => ({ shape, color: fur, outline: true })),
    ...belly.map((shape) => ({ shape, color: light })),
    ...stripes,
    ...head.map((shape) => ({ shape, color: fur, outline: true })),
    ...face,
    ...near.map((shape) => ({ shape, color: fur, outline: true })),
  ];
}

// ---- rasterising and PNG encoding ----

function rgb(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

/** The colour at one sample point: the topmost shape, or the outline ring, or nothing. */
function sample(layers, x, y) {
  let color = null;
  for (const layer of layers) {
    const d = layer.shape(x, y);
    if (d < 0) color = layer.color;
    else if (layer.outline && d < OUTLINE && color === null) color = "#3b2412";
  }
  return color;
}

function render(layers) {
  const px = new Uint8Array(WIDTH * HEIGHT * 4);
  const cache = new Map();
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const c = sample(layers, x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES);
          if (c === null) continue;
          if (!cache.has(c)) cache.set(c, rgb(c));
          const [cr, cg, cb] = cache.get(c);
          r += cr; g += cg; b += cb; a++;
        }
      }
      const i = (y * WIDTH + x) * 4;
      if (a > 0) {
        px[i] = Math.round(r / a);
        px[i + 1] = Math.round(g / a);
        px[i + 2] = Math.round(b / a);
        px[i + 3] = Math.round((255 * a) / (SAMPLES * SAMPLES));
      }
    }
  }
  return px;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(pixels) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(WIDTH, 0);
  ihdr.writeUInt32BE(HEIGHT, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const rows = Buffer.alloc(HEIGHT * (WIDTH * 4 + 1));
  for (let y = 0; y < HEIGHT; y++) {
    rows[y * (WIDTH * 4 + 1)] = 0; // no filter
    Buffer.from(pixels.buffer, y * WIDTH * 4, WIDTH * 4).copy(rows, y * (WIDTH * 4 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

mkdirSync(out, { recursive: true });
for (let i = 0; i < FRAMES; i++) {
  const file = join(out, `run-${i + 1}.png`);
  writeFileSync(file, png(render(pose((i / FRAMES) * 2 * Math.PI))));
  console.log(file);
}
