// How a modal closes from its backdrop: only for a press and a release that
// are both on the backdrop itself. A drag that starts inside the dialog
// (selecting text in a field or a code block) and ends over the backdrop
// closes nothing, so no edit is lost to an overshoot.
import { useRef, type MouseEvent } from "react";

export interface BackdropHandlers {
  onMouseDown: (e: MouseEvent) => void;
  onMouseUp: (e: MouseEvent) => void;
}

/** The handlers to spread on a modal's backdrop element. */
export function useBackdropClose(onClose: () => void): BackdropHandlers {
  const pressOnBackdrop = useRef(false);
  return {
    onMouseDown: (e) => {
      pressOnBackdrop.current = e.target === e.currentTarget;
    },
    onMouseUp: (e) => {
      const both = pressOnBackdrop.current && e.target === e.currentTarget;
      pressOnBackdrop.current = false;
      if (both) onClose();
    },
  };
}
