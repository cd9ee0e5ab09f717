import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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
const joined = () => Array.from(writes.flatMap((w) => Array.from(w)));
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

  it("splits a flood at event boundaries into writes of at most the limit, in order", () => {
    const sizes = [300, 17_000, 1, 40_000, 16_384, 9_000, 70_000, 5, 100];
    let start = 0;
    const all: number[] = [];
    for (const n of sizes) {
      const e = event(n, start);
      start += n;
      all.push(...e);
      batcher.push(e);
    }
    // The last two go out as a small write that keeps the buffer; an event
    // larger than that buffer still goes out whole after it.
    batcher.flush();
    batcher.push(event(70_000, start));
    all.push(...event(70_000, start));
    batcher.flush();
    expect(joined()).toEqual(all);
    // Full writes go out at once; only events larger than the limit exceed it.
    expect(writes.map((w) => w.length)).toEqual([
      300 + 17_000 + 1 + 40_000,
      16_384 + 9_000,
      70_000,
      5 + 100,
      70_000,
    ]);
    expect(writes.filter((w) => w.length > OUTPUT_WRITE_BYTES)).toHaveLength(2);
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
