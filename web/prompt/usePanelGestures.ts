// The prompt panel's own mouse and key handling, caught on the panel before
// the markdown editor (or the terminal area around it) can act on it. Tab and
// Shift+Tab are kept from the editor, so they move the focus as anywhere else.
import { useEffect, useRef, type RefObject } from "react";

export interface PanelGestures {
  /** Ctrl+Enter anywhere in the panel. */
  onSend(): void;
  /** Ctrl+wheel: +1 for a wheel turned up, -1 otherwise. */
  onFontStep(step: 1 | -1): void;
  /** A right click at the pointer's position. */
  onContextMenu(x: number, y: number): void;
  /** A left-button release, or a Shift key release: the selection may be new. */
  onSelectionGesture(): void;
}

/** Tab or Shift+Tab alone, the keys that move the focus. */
function isFocusTab(e: KeyboardEvent): boolean {
  return e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey;
}

function listen<K extends keyof HTMLElementEventMap>(
  el: HTMLElement,
  type: K,
  handler: (e: HTMLElementEventMap[K]) => void,
  options: AddEventListenerOptions,
): () => void {
  el.addEventListener(type, handler, options);
  return () => el.removeEventListener(type, handler, options);
}

export function usePanelGestures(
  panel: RefObject<HTMLDivElement | null>,
  expanded: boolean,
  gestures: PanelGestures,
): void {
  const latest = useRef(gestures);
  latest.current = gestures;

  useEffect(() => {
    if (!expanded) return;
    const el = panel.current!;
    const g = () => latest.current;
    const removers = [
      listen(
        el,
        "keydown",
        (e) => {
          if (isFocusTab(e)) {
            // The browser's: the focus moves on (or back with Shift). The
            // markdown editor never sees it; it would type into the text.
            e.stopPropagation();
            return;
          }
          if (e.key !== "Enter" || !e.ctrlKey) return;
          e.preventDefault();
          e.stopPropagation();
          g().onSend();
        },
        { capture: true },
      ),
      listen(
        el,
        "wheel",
        (e) => {
          if (!e.ctrlKey) return;
          e.preventDefault();
          e.stopPropagation();
          g().onFontStep(e.deltaY < 0 ? 1 : -1);
        },
        { passive: false },
      ),
      listen(
        el,
        "contextmenu",
        (e) => {
          e.preventDefault();
          e.stopPropagation();
          g().onContextMenu(e.clientX, e.clientY);
        },
        { capture: true },
      ),
      listen(
        el,
        "mouseup",
        (e) => {
          if (e.button === 0) g().onSelectionGesture();
        },
        {},
      ),
      listen(
        el,
        "keyup",
        (e) => {
          if (e.key === "Shift" || e.shiftKey) g().onSelectionGesture();
        },
        {},
      ),
    ];
    return () => removers.forEach((remove) => remove());
  }, [panel, expanded]);
}
