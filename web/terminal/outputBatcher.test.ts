import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ByteChunk } from "../host";
import { OUTPUT_WRITE_BYTES, OutputBatcher } from "./outputBatcher";

let writes: Uint8Array[];
let parsed: (() => void)[];
let acks: number[];
let batcher: OutputBatcher;

beforeEach(() => {
  vi.useFakeTimers();
  writes = [];
  parsed = [];
  acks = [];
  batcher = new OutputBatcher(
    (bytes, done) => {
      writes.push(bytes);
      parsed.push(done);
    },
    (bytes) => acks.push(bytes),
  );
});
afterEach(() => vi.useRealTimers());

const parseAll = () => parsed.splice(0).forEach((done) => done());
/** Whether the writes, joined, hold exactly `want` (quick on large floods). */
const joinedEquals = (want: number[]) =>
  Buffer.concat(writes.map((w) => Buffer.from(w))).equals(Buffer.from(want));
/** An event of `n` bytes whose values count on from `start`. */
const event = (n: number, start = 0) => Array.from({ length: n }, (_, i) => (start + i) % 256);

describe("output batching", () => {
  it("writes the events of one task as one write once the task is over, acknowledged after parsing", async () => {
    batcher.push([0, 104, 255]);
    batcher.push([]);
    batcher.push([105]);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toEqual([new Uint8Array([0, 104, 255, 105])]);
    expect(acks).toEqual([]);
    parseAll();
    expect(acks).toEqual([4]);

    // Later output starts a new write; what was handed over is not touched.
    batcher.push([1, 2]);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toEqual([new Uint8Array([0, 104, 255, 105]), new Uint8Array([1, 2])]);
  });

  it("splits a flood into full writes of the limit, in order, whatever the event sizes", () => {
    const sizes = [300, 17_000, 1, 40_000, 16_384, 9_000, 70_000, 5, 100];
    let start = 0;
    const all: number[] = [];
    for (const n of sizes) {
      const e = event(n, start);
      start += n;
      all.push(...e);
      batcher.push(e);
    }
    batcher.flush();
    expect(joinedEquals(all)).toBe(true);
    // Every write but the last is full; none is larger.
    const total = sizes.reduce((a, b) => a + b, 0);
    const full = Math.floor(total / OUTPUT_WRITE_BYTES);
    expect(writes.map((w) => w.length)).toEqual([
      ...Array<number>(full).fill(OUTPUT_WRITE_BYTES),
      total - full * OUTPUT_WRITE_BYTES,
    ]);
    parseAll();
    expect(acks.reduce((a, b) => a + b, 0)).toBe(all.length);
  });

  it("copies chunks that stop on 3-byte groups whole across the 64 KiB boundaries", () => {
    // Like the host's Base64 chunks: a piece that does not reach the end
    // stops on a multiple of 3 bytes, so up to 2 bytes of a buffer stay free.
    const grouped = (values: number[]): ByteChunk => ({
      length: values.length,
      copyTo(target, from) {
        let n = Math.min(target.length, values.length - from);
        if (from + n < values.length) n -= n % 3;
        target.set(values.slice(from, from + n));
        return Math.max(n, 0);
      },
    });
    const all: number[] = [];
    for (const n of [OUTPUT_WRITE_BYTES - 1, 4, 3 * OUTPUT_WRITE_BYTES + 7, 1, 0, 2]) {
      const e = event(n, all.length);
      for (const v of e) all.push(v);
      batcher.pushChunk(grouped(e));
    }
    batcher.flush();
    expect(joinedEquals(all)).toBe(true);
    for (const w of writes) expect(w.length).toBeLessThanOrEqual(OUTPUT_WRITE_BYTES);
    expect(writes.slice(0, -1).every((w) => w.length >= OUTPUT_WRITE_BYTES - 2)).toBe(true);
    parseAll();
    expect(acks.reduce((a, b) => a + b, 0)).toBe(all.length);
  });

  it("writes at once when the buffer fills exactly", () => {
    batcher.push(event(OUTPUT_WRITE_BYTES - 1));
    batcher.push([7]);
    expect(writes.map((w) => w.length)).toEqual([OUTPUT_WRITE_BYTES]);
    expect(writes[0][OUTPUT_WRITE_BYTES - 1]).toBe(7);
  });

  it("flushes on demand and drops nothing twice; discard forgets what is pending", async () => {
    batcher.push([1]);
    batcher.flush();
    batcher.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toEqual([new Uint8Array([1])]);

    batcher.push([2]);
    batcher.discard();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toEqual([new Uint8Array([1])]);
  });
});
