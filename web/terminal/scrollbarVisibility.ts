// xterm.js 6 brings its scroll bar up at every scroll of the buffer and fades
// it out over 800 ms from 500 ms later, unless the pointer is over the
// terminal. A line of output a second scrolls the buffer again before the
// fade has ended, so the fade never ends, and each of its frames composites
// the whole window (about a core on a machine without a GPU); at a faster
// pace the bar stays up while the user only watches. Here the emulator
// brings it up only while the pointer is over the terminal or drags it, and
// the container is marked while the view is scrolled back from the end of
// the output, where terminal.css shows it too, without a fade either way.
import type { Terminal } from "@xterm/xterm";

/** The container's class while the view is above the end of the output. */
export const SCROLLED_BACK_CLASS = "terminal-scrolled-back";

interface ScrollableElement {
  setRevealOnScroll(reveal: boolean): void;
}

/**
 * Shows `term`'s scroll bar under the pointer and while scrolled back, not
 * at each scroll (see above); gives the function that stops the marking and
 * takes the class off.
 */
export function showScrollbarWhileScrolledBack(term: Terminal, container: HTMLElement): () => void {
  scrollableElement(term)?.setRevealOnScroll(false);
  return markScrolledBack(term, container);
}

/** The emulator's scrollable element, where it has the one expected. */
function scrollableElement(term: Terminal): ScrollableElement | undefined {
  const core = term as unknown as {
    _core?: { _viewport?: { _scrollableElement?: Partial<ScrollableElement> } };
  };
  const element = core._core?._viewport?._scrollableElement;
  return typeof element?.setRevealOnScroll === "function"
    ? (element as ScrollableElement)
    : undefined;
}

function markScrolledBack(term: Terminal, container: HTMLElement): () => void {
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
