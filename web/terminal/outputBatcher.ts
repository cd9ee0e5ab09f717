// Gathers a session's output into fewer, larger emulator writes. A flood
// arrives as many small deliveries a second (often a few KiB each); handing
// each to the emulator on its own, with its own parse callback and
// acknowledgement, costs more than parsing the bytes. The host delivers the
// events of one drain turn as one chunk of bytes, which is copied straight
// into a buffer of OUTPUT_WRITE_BYTES; a full buffer is written at once. A
// partly filled one is written as soon as the delivering script is over (a
// microtask) while the emulator has nothing of ours left to parse, so typed
// echo waits for no timer; while a write is still being parsed it waits for
// that write's parse callback (or for the buffer to fill), since the
// emulator would not get to it any sooner. Parsed bytes are acknowledged
// once ACK_BYTES of them gathered, and whenever the emulator has parsed all
// it was given: what the back end counts as unacknowledged is never more
// than ACK_BYTES beyond what is still being parsed, and a flood costs a few
// acknowledgements per MiB rather than one per write. A full buffer handed
// to the emulator comes back to a pool once parsed (the emulator reads a
// write only until its callback), so a flood reuses the buffers of its first
// writes instead of allocating one per write.
import { arrayChunk, type ByteChunk } from "../host";

/**
 * The most one write holds. The emulator parses a write whole before it lets
 * the page draw, and draws at most once a frame whatever it parsed since, so
 * in a flood larger writes leave more of the page's time to parsing: with
 * the WebGL renderer on a software GL, a frame costs 17-20 ms, and writes of
 * 256 KiB (about 30 ms of parsing each) carry 30-40% more output a second
 * than writes of 64 KiB, at about 20 frames a second instead of 30. Typed
 * echo and ordinary output are far smaller and still go out at once.
 */
export const OUTPUT_WRITE_BYTES = 256 * 1024;
/** Parsed bytes acknowledged at once while more is still being parsed. */
export const ACK_BYTES = 256 * 1024;
/**
 * The back end stops reading a session's output while more than this waits
 * unacknowledged (src/ssh/output_flow.json, read by the build).
 */
export const BACK_END_UNACKNOWLEDGED_BYTES: number = __OUTPUT_FLOW_LIMIT__;
/**
 * Parsed buffers kept for reuse: as many full writes as can wait at once
 * (the back end's unacknowledged bytes, what was parsed and not yet
 * acknowledged, one read beyond the limit and the buffer gathering), so a
 * flood allocates none once its first writes are parsed. Buffers dropped
 * instead would outlive the JavaScript engine's young-generation collections
 * (they wait while the emulator parses) and pile up in the web process until
 * its next full collection.
 */
const SPARE_BUFFERS = (BACK_END_UNACKNOWLEDGED_BYTES + ACK_BYTES) / OUTPUT_WRITE_BYTES + 2;

export class OutputBatcher {
  private buffer: Uint8Array | null = null;
  private length = 0;
  private pending = false;
  /** Writes handed to the emulator and not yet parsed. */
  private unparsed = 0;
  private readonly spare: Uint8Array[] = [];
  /** Parsed and not yet acknowledged. */
  private parsedBytes = 0;

  constructor(
    private readonly write: (bytes: Uint8Array, parsed: () => void) => void,
    private readonly acknowledge: (bytes: number) => void,
  ) {}

  /** One event's bytes as an array of values. */
  push(payload: ArrayLike<number>): void {
    this.pushChunk(arrayChunk(payload));
  }

  /** The bytes of one or more events, as the host delivered them. */
  pushChunk(chunk: ByteChunk): void {
    let from = 0;
    while (from < chunk.length) {
      this.buffer ??= this.spare.pop() ?? new Uint8Array(OUTPUT_WRITE_BYTES);
      const n = chunk.copyTo(this.buffer.subarray(this.length), from);
      if (n === 0 && this.length === 0) throw new Error("an output chunk gave no bytes");
      from += n;
      this.length += n;
      // Full, or too nearly full for the chunk's next piece.
      if (this.length === this.buffer.length || n === 0) this.flush();
    }
    if (this.length > 0 && !this.pending && this.unparsed === 0) {
      this.pending = true;
      queueMicrotask(() => {
        if (this.pending) this.flush();
      });
    }
  }

  /** Writes what is gathered now (before anything else is written to the emulator). */
  flush(): void {
    this.pending = false;
    if (this.buffer === null || this.length === 0) return;
    let bytes: Uint8Array;
    let lent: Uint8Array | null = null;
    if (this.length * 2 < this.buffer.length) {
      // A little output: copy it out and keep the buffer for the next.
      bytes = this.buffer.slice(0, this.length);
    } else {
      // The emulator keeps the array until it has parsed it: hand it over.
      lent = this.buffer;
      bytes = lent.subarray(0, this.length);
      this.buffer = null;
    }
    this.length = 0;
    this.unparsed += 1;
    this.write(bytes, () => this.parsed(bytes.length, lent));
  }

  /** The emulator has parsed one write: what gathered meanwhile follows it. */
  private parsed(bytes: number, lent: Uint8Array | null): void {
    this.unparsed = Math.max(0, this.unparsed - 1);
    if (lent !== null && this.spare.length < SPARE_BUFFERS) this.spare.push(lent);
    this.parsedBytes += bytes;
    if (this.parsedBytes >= ACK_BYTES || this.unparsed === 0) {
      this.acknowledge(this.parsedBytes);
      this.parsedBytes = 0;
    }
    if (this.unparsed === 0) this.flush();
  }

  /** Forgets what is gathered and not yet written (the tab is going away). */
  discard(): void {
    this.pending = false;
    this.buffer = null;
    this.length = 0;
    this.spare.length = 0;
  }
}
