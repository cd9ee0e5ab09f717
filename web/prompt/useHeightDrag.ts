// Dragging the resizer above the prompt editor: up makes the panel taller.
import { useRef, useState, type MouseEvent } from "react";
import { setEditorHeight } from "../stores/settingsStore";
import { useDocumentDrag } from "../ui/useDocumentDrag";

export function useHeightDrag(height: number) {
  const [dragging, setDragging] = useState(false);
  const start = useRef({ y: 0, height: 0 });

  useDocumentDrag(
    dragging,
    (e) => setEditorHeight(start.current.height - (e.clientY - start.current.y)),
    () => setDragging(false),
  );

  const onResizerMouseDown = (e: MouseEvent) => {
    e.preventDefault();
    start.current = { y: e.clientY, height };
    setDragging(true);
  };

  return { dragging, onResizerMouseDown };
}
