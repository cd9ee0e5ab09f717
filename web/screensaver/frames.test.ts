// The committed cat frames: ten RGBA PNGs, 256 px high, 293 to 375 px wide,
// with a transparent background and a visible cat that changes from frame to frame.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";

const dir = join(__dirname, "frames");

interface Picture {
  width: number;
  height: number;
  colorType: number;
  bitDepth: number;
  rgba: Uint8Array;
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/** A small PNG reader for 8-bit RGBA pictures without interlacing. */
function readPng(bytes: Buffer): Picture {
  expect(bytes.subarray(0, 8).toString("hex")).toBe("89504e470d0a1a0a");
  let pos = 8;
  const idat: Buffer[] = [];
  let width = 0,
    height = 0,
    bitDepth = 0,
    colorType = 0;
  while (pos < bytes.length) {
    const len = bytes.readUInt32BE(pos);
    const type = bytes.toString("ascii", pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + len);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      bitDepth = data[8]!;
      colorType = data[9]!;
    } else if (type === "IDAT") idat.push(data);
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const rgba = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!;
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x]!;
      const a = x >= 4 ? rgba[y * stride + x - 4]! : 0;
      const b = y > 0 ? rgba[(y - 1) * stride + x]! : 0;
      const c = x >= 4 && y > 0 ? rgba[(y - 1) * stride + x - 4]! : 0;
      const pred = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter]!;
      rgba[y * stride + x] = (v + pred) & 0xff;
    }
  }
  return { width, height, colorType, bitDepth, rgba };
}

const frames = Array.from({ length: 10 }, (_, i) => `run-${i + 1}.png`);

describe("the cat frames", () => {
  it("are exactly run-1.png to run-10.png", () => {
    expect(readdirSync(dir).sort()).toEqual([...frames].sort());
  });

  const pictures = frames.map((name) => [name, readPng(readFileSync(join(dir, name)))] as const);

  it.each(pictures)(
    "%s is RGBA, 256 px high, 293 to 375 px wide, with a cat on a clear ground",
    (_, pic) => {
      expect([pic.bitDepth, pic.colorType]).toEqual([8, 6]);
      expect(pic.height).toBe(256);
      expect(pic.width).toBeGreaterThanOrEqual(293);
      expect(pic.width).toBeLessThanOrEqual(375);
      const alpha = (x: number, y: number) => pic.rgba[(y * pic.width + x) * 4 + 3]!;
      const last = [pic.width - 1, pic.height - 1];
      for (const [x, y] of [
        [0, 0],
        [last[0]!, 0],
        [0, last[1]!],
        [last[0]!, last[1]!],
      ])
        expect(alpha(x!, y!)).toBe(0);
      let opaque = 0;
      for (let i = 3; i < pic.rgba.length; i += 4) if (pic.rgba[i] === 255) opaque++;
      const share = opaque / (pic.width * pic.height);
      expect(share).toBeGreaterThan(0.1);
      expect(share).toBeLessThan(0.6);
    },
  );

  it("differ from one frame to the next, so the loop runs rather than slides", () => {
    for (let i = 0; i < pictures.length; i++) {
      const a = pictures[i]![1].rgba;
      const b = pictures[(i + 1) % pictures.length]![1].rgba;
      let changed = 0;
      for (let p = 3; p < a.length; p += 4) if (a[p] !== b[p]) changed++;
      expect(changed).toBeGreaterThan(500);
    }
  });
});
