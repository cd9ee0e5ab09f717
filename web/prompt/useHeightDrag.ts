// Dragging the resizer above the prompt editor: up makes the panel taller.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { setEditorHeight } from "../stores/settingsStore";

export function useHeightDrag(height: number) {
  const [dragging, setDragging] = useState(false);
  const start = useRef({ y: 0, height: 0 });

  useEffect(() => {
    if (!dragging) return;
    const onMove = (e: globalThis.MouseEvent) =>
      setEditorHeight(start.current.height - (e.clientY - start.current.y));
    const onUp = () => setDragging(false);
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
    };
  }, [dragging]);

  const onResizerMouseDown = (e: MouseEvent) => {
    e.preventDefault();
    start.current = { y: e.clientY, height };
    setDragging(true);
  };

  return { dragging, onResizerMouseDown };
}
