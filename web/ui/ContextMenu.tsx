// The page's one pop-up menu, placed at a point and kept inside the window.
// It holds the focus while open (the first item that can be chosen has it,
// the arrows move between the items, Enter chooses) and gives it back to
// what had it before once it closes.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
} from "react";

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

function enabledItems(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>("[role=menuitem]:not(:disabled)")];
}

/** The item a key moves to from the one at `at` (-1: none), round the ends; null for another key. */
function itemAfterKey(key: string, at: number, items: HTMLElement[]): HTMLElement | null {
  const n = items.length;
  if (n === 0) return null;
  if (key === "ArrowDown") return items[(at + 1) % n]!;
  if (key === "ArrowUp") return items[at < 0 ? n - 1 : (at - 1 + n) % n]!;
  if (key === "Home") return items[0]!;
  if (key === "End") return items[n - 1]!;
  return null;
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

  // Focused once placed: while hidden to be measured, nothing in it can take the focus.
  const placed = position !== null;
  useLayoutEffect(() => {
    if (placed) enabledItems(ref.current!)[0]?.focus();
  }, [placed]);

  // What had the focus before the menu took it; it gets it back when the menu
  // closes, and before a chosen item runs, so a dialog the item opens sees it
  // as its opener.
  const giveFocusBack = useRef(() => {});
  useLayoutEffect(() => {
    const menu = ref.current!;
    const before = document.activeElement;
    giveFocusBack.current = () => {
      // Back only from the menu (or from nowhere), not from where something else took it.
      const now = document.activeElement;
      const fromMenu = !now || now === document.body || menu.contains(now);
      if (fromMenu && before instanceof HTMLElement && before.isConnected) before.focus();
    };
    return () => giveFocusBack.current();
  }, []);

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

  const onMenuKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key === "Tab") {
      e.preventDefault();
      onClose();
      return;
    }
    const items = enabledItems(ref.current!);
    const next = itemAfterKey(e.key, items.indexOf(document.activeElement as HTMLElement), items);
    if (!next) return;
    e.preventDefault();
    next.focus();
  };

  return (
    <div ref={ref} className="context-menu" role="menu" style={style} onKeyDown={onMenuKeyDown}>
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
              giveFocusBack.current();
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
