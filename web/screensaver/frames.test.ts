// The committed cat frames: ten RGBA PNGs, 256 px high, 293 to 375 px wide,
// with a transparent background and a visible cat that changes from frame to frame.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { readPng } from "../testing/png";

const dir = join(__dirname, "frames");

const frames = Array.from({ length: 10 }, (_, i) => `run-${i + 1}.png`);

describe("the cat frames", () => {
  it("are exactly run-1.png to run-10.png", () => {
    expect(readdirSync(dir).sort()).toEqual([...frames].sort());
  });

  const pictures = frames.map((name) => [name, readPng(readFileSync(join(dir, name)))] as const);

  it.each(pictures)(
    "%s is RGBA, 256 px high, 293 to 375 px wide, with a cat on a clear ground",
    (_, pic) => {
      expect([pic.bitDepth, pic.colorType, pic.channels]).toEqual([8, 6, 4]);
      expect(pic.height).toBe(256);
      expect(pic.width).toBeGreaterThanOrEqual(293);
      expect(pic.width).toBeLessThanOrEqual(375);
      const alpha = (x: number, y: number) => pic.data[(y * pic.width + x) * 4 + 3]!;
      const last = [pic.width - 1, pic.height - 1];
      for (const [x, y] of [
        [0, 0],
        [last[0]!, 0],
        [0, last[1]!],
        [last[0]!, last[1]!],
      ])
        expect(alpha(x!, y!)).toBe(0);
      let opaque = 0;
      for (let i = 3; i < pic.data.length; i += 4) if (pic.data[i] === 255) opaque++;
      const share = opaque / (pic.width * pic.height);
      expect(share).toBeGreaterThan(0.1);
      expect(share).toBeLessThan(0.6);
    },
  );

  it("differ from one frame to the next, so the loop runs rather than slides", () => {
    for (let i = 0; i < pictures.length; i++) {
      const a = pictures[i]![1].data;
      const b = pictures[(i + 1) % pictures.length]![1].data;
      let changed = 0;
      for (let p = 3; p < a.length; p += 4) if (a[p] !== b[p]) changed++;
      expect(changed).toBeGreaterThan(500);
    }
  });
});
