// The page's one pop-up menu, placed at a point and kept inside the window.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export type ContextMenuItem =
  | { label: string; disabled?: boolean; onClick: () => void; separator?: undefined }
  | { separator: true };

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose: () => void;
}

/** Keeps the menu 4 px inside the window; a menu larger than the window goes to 0. */
export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  viewWidth: number,
  viewHeight: number,
): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(x, viewWidth - width - 4)),
    top: Math.max(0, Math.min(y, viewHeight - height - 4)),
  };
}

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Measured before paint: drawn invisible at (x, y) first, then moved.
  useLayoutEffect(() => {
    const box = ref.current!.getBoundingClientRect();
    setPosition(placeMenu(x, y, box.width, box.height, window.innerWidth, window.innerHeight));
  }, [x, y]);

  useEffect(() => {
    const onMouseDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) closeRef.current();
    };
    // Escape is the menu's alone: taken in the capture phase, before the
    // focused element (a terminal's input, which would stop it and send it
    // to the shell), and stopped there.
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      closeRef.current();
    };
    document.addEventListener("mousedown", onMouseDown, true);
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("mousedown", onMouseDown, true);
      document.removeEventListener("keydown", onKeyDown, true);
    };
  }, []);

  const style = position
    ? { left: position.left, top: position.top }
    : { left: x, top: y, visibility: "hidden" as const };

  return (
    <div ref={ref} className="context-menu" role="menu" style={style}>
      {items.map((item, i) =>
        "separator" in item ? (
          <div key={i} className="context-menu-separator" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            className="context-menu-item"
            disabled={item.disabled === true}
            onClick={(e) => {
              e.stopPropagation();
              onClose();
              item.onClick();
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>
  );
}
