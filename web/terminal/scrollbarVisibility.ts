// xterm.js 6 brings its scroll bar up at every scroll of the buffer and fades
// it out over 800 ms unless the pointer is over the terminal. A line of output
// a second scrolls the buffer again before the fade has ended, so the fade
// never ends, and each of its frames composites the whole window (about a
// core on a machine without a GPU). Here the scroll bar has no fade and
// shows only while the pointer is over the terminal or the view is scrolled
// back from the end of the output (terminal.css); output that scrolls at the
// end leaves it hidden. This marks the container while the view is scrolled
// back.
import type { Terminal } from "@xterm/xterm";

/** The container's class while the view is above the end of the output. */
export const SCROLLED_BACK_CLASS = "terminal-scrolled-back";

/**
 * Keeps SCROLLED_BACK_CLASS on `container` while `term`'s view is scrolled
 * back; gives the function that stops it and takes the class off.
 */
export function markScrolledBack(term: Terminal, container: HTMLElement): () => void {
  const update = () => {
    const { viewportY, baseY } = term.buffer.active;
    // Unchanged, the class list is left alone: no style to work out again.
    container.classList.toggle(SCROLLED_BACK_CLASS, viewportY < baseY);
  };
  const subscriptions = [
    term.onScroll(update),
    term.onWriteParsed(update),
    term.onResize(update),
    term.buffer.onBufferChange(update),
  ];
  update();
  return () => {
    for (const s of subscriptions) s.dispose();
    container.classList.remove(SCROLLED_BACK_CLASS);
  };
}
