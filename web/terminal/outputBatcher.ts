// Gathers a session's output events into fewer, larger emulator writes. A
// flood arrives as thousands of small events a second (a few hundred bytes
// each); handing each to the emulator on its own, with its own parse
// callback and acknowledgement, costs more than parsing the bytes. Events
// are copied in arrival order into a buffer that is written once it is full,
// or at the latest when the page's current task is over, so typed echo is
// not held back. Each write is acknowledged once the emulator has parsed it,
// for all the bytes it holds.

/** The most one write holds, unless a single event is larger. */
export const OUTPUT_WRITE_BYTES = 64 * 1024;

export class OutputBatcher {
  private buffer: Uint8Array | null = null;
  private length = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly write: (bytes: Uint8Array, parsed: () => void) => void,
    private readonly acknowledge: (bytes: number) => void,
  ) {}

  /** One event's bytes, as the host delivered them. */
  push(payload: ArrayLike<number>): void {
    const n = payload.length;
    if (n === 0) return;
    if (this.buffer !== null && this.length + n > this.buffer.length) this.flush();
    if (this.buffer === null || n > this.buffer.length) {
      this.buffer = new Uint8Array(Math.max(OUTPUT_WRITE_BYTES, n));
    }
    this.buffer.set(payload, this.length);
    this.length += n;
    if (this.length === this.buffer.length) this.flush();
    else this.timer ??= setTimeout(() => this.flush(), 0);
  }

  /** Writes what is gathered now (before anything else is written to the emulator). */
  flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.buffer === null || this.length === 0) return;
    let bytes: Uint8Array;
    if (this.length * 2 < this.buffer.length) {
      // A little output: copy it out and keep the buffer for the next.
      bytes = this.buffer.slice(0, this.length);
    } else {
      // The emulator keeps the array until it has parsed it: hand it over.
      bytes = this.buffer.subarray(0, this.length);
      this.buffer = null;
    }
    this.length = 0;
    this.write(bytes, () => this.acknowledge(bytes.length));
  }

  /** Forgets what is gathered and not yet written (the tab is going away). */
  discard(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.buffer = null;
    this.length = 0;
  }
}
