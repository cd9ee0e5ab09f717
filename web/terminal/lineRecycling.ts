// Once its scrollback is full, xterm.js 6 scrolls by recycling the line that
// falls off the top: it copies the blank line into it, and that copy gives
// the line two new maps (combined characters and extended attributes) every
// time, even when both are empty and stay empty. A flood of short lines
// scrolls hundreds of thousands of times per MiB, so those maps are most of
// the garbage the emulator makes and, through the engine's fresh heap pages
// (minor page faults, costly on a virtual machine), a large share of the
// page's time per MiB. Here a copy between two lines that both have neither
// keeps the line's own empty maps; any other copy is xterm's own.

interface Line {
  length: number;
  isWrapped: boolean;
  _data: Uint32Array;
  _combined: Record<string, unknown>;
  _extendedAttrs: Record<string, unknown>;
  copyFrom(line: Line): void;
}

const installed = Symbol("quarnel.lineRecycling");

// Without Object.keys, which would make an array per copy.
function isEmpty(map: Record<string, unknown>): boolean {
  for (const key in map) if (Object.hasOwn(map, key)) return false;
  return true;
}

function hasNoMaps(line: Line): boolean {
  return isEmpty(line._combined) && isEmpty(line._extendedAttrs);
}

/**
 * Makes line copies of `term`'s emulator keep empty attribute maps instead
 * of replacing them. Patches the emulator's line class once (every terminal
 * shares it); does nothing on an emulator without the internals it expects.
 */
export function reuseEmptyLineMaps(term: object): void {
  const core = (term as { _core?: { buffer?: { lines?: { get(i: number): unknown } } } })._core;
  const line = core?.buffer?.lines?.get(0) as Partial<Line> | undefined;
  if (!line || !(line._data instanceof Uint32Array) || typeof line.copyFrom !== "function") return;
  if (typeof line._combined !== "object" || typeof line._extendedAttrs !== "object") return;
  const proto = Object.getPrototypeOf(line) as Line & { [installed]?: true };
  if (proto[installed]) return;
  const copyFrom = proto.copyFrom;
  proto.copyFrom = function (this: Line, from: Line) {
    if (this.length !== from.length || !hasNoMaps(from) || !hasNoMaps(this)) {
      copyFrom.call(this, from);
      return;
    }
    this._data.set(from._data);
    this.isWrapped = from.isWrapped;
  };
  proto[installed] = true;
}
