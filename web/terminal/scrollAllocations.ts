// Work xterm.js 6 does on every line that scrolls a full buffer, and the
// garbage it makes doing it, cut down where its result stays the same. A
// flood of short lines scrolls hundreds of thousands of times per MiB, so
// objects made per scroll were most of the emulator's garbage and, through
// the engine's fresh heap pages (minor page faults, costly on a virtual
// machine), a large share of the page's time per MiB:
// - the scroll recycles the line that falls off the top by copying the blank
//   line into it, and that copy gives the line two new maps (combined
//   characters and extended attributes) every time, even when both are
//   empty and stay empty: a copy between two lines that both have neither
//   keeps the line's own empty maps;
// - each scroll asks the selection to be redrawn, and that call makes a
//   closure scope on entry even when its redraw is already queued for the
//   next frame and it has nothing left to do: such a call returns at once.
// Anything else goes to xterm's own code.

interface Line {
  length: number;
  isWrapped: boolean;
  _data: Uint32Array;
  _combined: Record<string, unknown>;
  _extendedAttrs: Record<string, unknown>;
  copyFrom(line: Line): void;
}

interface SelectionService {
  _refreshAnimationFrame?: number;
  refresh(isLinuxMouseSelection?: boolean): void;
}

interface Core {
  buffer?: { lines?: { get(i: number): unknown } };
  _selectionService?: Partial<SelectionService>;
}

const installed = Symbol("quarnel.scrollAllocations");

// Without Object.keys, which would make an array per copy.
function isEmpty(map: Record<string, unknown>): boolean {
  for (const key in map) if (Object.hasOwn(map, key)) return false;
  return true;
}

function hasNoMaps(line: Line): boolean {
  return isEmpty(line._combined) && isEmpty(line._extendedAttrs);
}

// On the line class, once: every terminal shares it.
function reuseEmptyLineMaps(core: Core): void {
  const line = core.buffer?.lines?.get(0) as Partial<Line> | undefined;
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

function skipQueuedSelectionRefresh(core: Core): void {
  const selection = core._selectionService;
  if (!selection || typeof selection.refresh !== "function") return;
  const refresh = selection.refresh;
  selection.refresh = function (this: SelectionService, isLinuxMouseSelection?: boolean) {
    // Queued already, and no mouse selection to hand to the system.
    if (this._refreshAnimationFrame && !isLinuxMouseSelection) return;
    refresh.call(this, isLinuxMouseSelection);
  };
}

/**
 * Cuts the per-scroll garbage of `term`'s emulator; does nothing where the
 * emulator lacks the internals it expects.
 */
export function trimScrollAllocations(term: object): void {
  const core = (term as { _core?: Core })._core;
  if (!core) return;
  reuseEmptyLineMaps(core);
  skipQueuedSelectionRefresh(core);
}
