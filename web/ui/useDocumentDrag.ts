// A drag that follows the mouse over the whole document: the frame's sidebar
// resizers and splitter, the prompt editor's height.
import { useEffect, useRef } from "react";

/** Runs the latest handlers for document mouse moves and ups while `active`. */
export function useDocumentDrag(
  active: boolean,
  onMove: (e: MouseEvent) => void,
  onUp: () => void,
): void {
  const handlers = useRef({ onMove, onUp });
  handlers.current = { onMove, onUp };
  useEffect(() => {
    if (!active) return;
    const move = (e: MouseEvent) => handlers.current.onMove(e);
    const up = () => handlers.current.onUp();
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
    return () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
    };
  }, [active]);
}
