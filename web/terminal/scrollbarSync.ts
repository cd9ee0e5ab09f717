// xterm.js 6 brings its scroll bar up to date on every line that scrolls the
// buffer, and each update builds new scroll-state and event objects. In a
// flood that is a third or more of the page's work per line, and most of its
// garbage, whose memory the engine then has to map in afresh after each
// collection (minor page faults, costly on a virtual machine). The scroll bar
// is drawn at most once a frame anyway, so the updates a scrolling buffer asks
// for wait here for the next animation frame and are made once, with the
// buffer's position by then.
import type { Terminal } from "@xterm/xterm";

interface Viewport {
  // Called with no argument on every scroll of the buffer; with one (its
  // remembered position) from the emulator's own once-a-frame updates.
  _sync(...args: [ydisp?: number]): void;
}

/**
 * Makes `term` update its scroll bar for buffer scrolls at most once a frame.
 * Gives the function that stops it (an update still waiting is dropped);
 * does nothing on an emulator without the internals it expects.
 */
export function syncScrollbarOncePerFrame(term: Terminal): () => void {
  const core = (term as unknown as { _core?: { _viewport?: Partial<Viewport> } })._core;
  const viewport = core?._viewport;
  if (!viewport || typeof viewport._sync !== "function") return () => {};
  const sync = viewport._sync.bind(viewport);
  let frame: number | null = null;
  viewport._sync = (...args) => {
    // The emulator's own updates already wait for a frame.
    if (args.length > 0) return sync(...args);
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      sync();
    });
  };
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    viewport._sync = sync;
  };
}
