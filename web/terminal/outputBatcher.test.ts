import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ByteChunk } from "../host";
import {
  ACK_BYTES,
  BACK_END_UNACKNOWLEDGED_BYTES,
  OUTPUT_WRITE_BYTES,
  OutputBatcher,
} from "./outputBatcher";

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

  it("copies chunks that stop on 3-byte groups whole across the write boundaries", () => {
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

  it("gathers output that comes while a write is being parsed until that write is parsed", async () => {
    batcher.push([1]);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toEqual([new Uint8Array([1])]);
    // The emulator is still busy with [1]: later deliveries wait and join.
    batcher.push([2, 3]);
    await vi.advanceTimersByTimeAsync(0);
    batcher.push([4]);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.length).toBe(1);
    // Parsed: what gathered follows at once, in one write.
    parseAll();
    expect(acks).toEqual([1]);
    expect(writes).toEqual([new Uint8Array([1]), new Uint8Array([2, 3, 4])]);

    // A buffer that fills meanwhile is written without waiting.
    const big = event(OUTPUT_WRITE_BYTES + 5);
    batcher.push(big);
    expect(writes.map((w) => w.length)).toEqual([1, 3, OUTPUT_WRITE_BYTES]);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.length).toBe(3);
    // The last of the unparsed writes brings the rest; nothing is left behind.
    parseAll();
    expect(writes.map((w) => w.length)).toEqual([1, 3, OUTPUT_WRITE_BYTES, 5]);
    parseAll();
    // Acknowledged whenever all that was written is parsed.
    expect(acks).toEqual([1, 3 + OUTPUT_WRITE_BYTES, 5]);
    batcher.push([9]);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.length).toBe(5);
  });

  it("reuses a full write's buffer only once the emulator has parsed it", () => {
    const first = event(OUTPUT_WRITE_BYTES, 1);
    const second = event(OUTPUT_WRITE_BYTES, 2);
    batcher.push(first);
    batcher.push(second);
    // Neither is parsed: each has a buffer of its own, contents intact.
    expect(writes.length).toBe(2);
    expect(writes[0].buffer).not.toBe(writes[1].buffer);
    expect(Buffer.from(writes[0]).equals(Buffer.from(first))).toBe(true);
    parseAll();
    batcher.push(event(OUTPUT_WRITE_BYTES, 3));
    expect([writes[0].buffer, writes[1].buffer]).toContain(writes[2].buffer);
    expect(Buffer.from(writes[2]).equals(Buffer.from(event(OUTPUT_WRITE_BYTES, 3)))).toBe(true);
  });

  it("reuses every buffer of a flood's first writes once parsed, however many waited at once", () => {
    // As many full writes as the back end lets wait unacknowledged
    // with what is parsed and not yet acknowledged.
    const inFlight = (BACK_END_UNACKNOWLEDGED_BYTES + ACK_BYTES) / OUTPUT_WRITE_BYTES + 1;
    const buffers = new Set<ArrayBufferLike>();
    for (let round = 0; round < 3; round++) {
      for (let k = 0; k < inFlight; k++) batcher.push(event(OUTPUT_WRITE_BYTES, round + k));
      expect(parsed.length).toBe(inFlight);
      for (const w of writes.splice(0)) buffers.add(w.buffer);
      parseAll();
    }
    expect(buffers.size).toBe(inFlight);
  });

  it("acknowledges a flood parsed write by write in pieces of at least ACK_BYTES, and all of it at the end", () => {
    const total = 20 * OUTPUT_WRITE_BYTES + 123;
    batcher.push(event(total));
    batcher.flush();
    while (parsed.length > 0) parsed.shift()!();
    expect(acks.reduce((a, b) => a + b, 0)).toBe(total);
    expect(acks.slice(0, -1).every((n) => n >= ACK_BYTES)).toBe(true);
    expect(acks.length).toBe(Math.ceil(total / ACK_BYTES));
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

describe("BACK_END_UNACKNOWLEDGED_BYTES", () => {
  it("is the back end's limit from src/ssh/output_flow.json", () => {
    const file = readFileSync(resolve(__dirname, "../../src/ssh/output_flow.json"), "utf8");
    const limit = (JSON.parse(file) as { unacknowledgedBytes: number }).unacknowledgedBytes;
    expect(Number.isInteger(limit) && limit > 0).toBe(true);
    expect(BACK_END_UNACKNOWLEDGED_BYTES).toBe(limit);
  });
});
