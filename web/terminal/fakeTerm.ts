// A stand-in for the emulator in unit tests: records what is written and
// runs write callbacks only when the test says the emulator has parsed it.
import type { TerminalLike } from "./terminalRegistry";

export class FakeTerm implements TerminalLike {
  cols = 80;
  rows = 24;
  focused = 0;
  selection = "";
  modes = { bracketedPasteMode: false };
  writes: (string | Uint8Array)[] = [];
  private pending: (() => void)[] = [];

  write(data: string | Uint8Array, callback?: () => void): void {
    this.writes.push(data);
    if (callback) this.pending.push(callback);
  }
  focus(): void {
    this.focused += 1;
  }
  getSelection(): string {
    return this.selection;
  }
  /** Runs the callbacks of every write so far, as the emulator would after parsing. */
  parsePending(): void {
    const done = this.pending;
    this.pending = [];
    for (const cb of done) cb();
  }
  /** Everything written as text (bytes decoded only here, for assertions). */
  text(): string {
    const dec = new TextDecoder();
    return this.writes.map((w) => (typeof w === "string" ? w : dec.decode(w))).join("");
  }
}
