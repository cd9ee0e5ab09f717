import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenu, placeMenu, type ContextMenuItem } from "./ContextMenu";

afterEach(cleanup);

describe("placeMenu", () => {
  it.each([
    // x, y, menu w, h, view w, h -> left, top
    [10, 20, 160, 100, 1000, 800, 10, 20],
    [990, 790, 160, 100, 1000, 800, 836, 696],
    [500, 790, 160, 100, 1000, 800, 500, 696],
    [50, 50, 1200, 900, 1000, 800, 0, 0],
    [-5, -5, 10, 10, 1000, 800, 0, 0],
  ])("(%d, %d) menu %dx%d in %dx%d -> (%d, %d)", (x, y, w, h, vw, vh, left, top) => {
    expect(placeMenu(x, y, w, h, vw, vh)).toEqual({ left, top });
  });
});

describe("ContextMenu", () => {
  function show(items: ContextMenuItem[], onClose = vi.fn(), x = 990, y = 760) {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      width: 160,
      height: 100,
    } as DOMRect);
    render(
      <div>
        <p>outside</p>
        <ContextMenu x={x} y={y} items={items} onClose={onClose} />
      </div>,
    );
    return onClose;
  }

  afterEach(() => vi.restoreAllMocks());

  it("is placed 4 px inside the bottom-right corner of the window", () => {
    show([{ label: "Copy", onClick: () => {} }]);
    const menu = document.querySelector<HTMLElement>(".context-menu")!;
    expect(menu.style.left).toBe(`${window.innerWidth - 164}px`);
    expect(menu.style.top).toBe(`${window.innerHeight - 104}px`);
    expect(menu.style.visibility).toBe("");
  });

  it("closes first, then runs the item; a disabled item does nothing", () => {
    const order: string[] = [];
    const onClose = show(
      [
        { label: "Copy", disabled: true, onClick: () => order.push("copy") },
        { separator: true },
        { label: "Paste", onClick: () => order.push("paste") },
      ],
      vi.fn(() => order.push("close")),
    );
    expect(document.querySelectorAll(".context-menu-separator")).toHaveLength(1);
    fireEvent.click(screen.getByText("Copy"));
    expect(order).toEqual([]);
    fireEvent.click(screen.getByText("Paste"));
    expect(order).toEqual(["close", "paste"]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a press outside and on Escape, not on a press inside", () => {
    const onClose = show([{ label: "Copy", onClick: () => {} }]);
    fireEvent.mouseDown(screen.getByText("Copy"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("holds the focus on the items that can be chosen, round the ends, and gives it back on closing", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const onClose = vi.fn();
    const items: ContextMenuItem[] = [
      { label: "Copy", disabled: true, onClick: () => {} },
      { label: "Paste", onClick: () => {} },
      { separator: true },
      { label: "More", onClick: () => {} },
    ];
    show(items, onClose);
    const focused = () => document.activeElement?.textContent;
    expect(focused()).toBe("Paste");
    const moves: [string, string][] = [
      ["ArrowDown", "More"],
      ["ArrowDown", "Paste"],
      ["ArrowUp", "More"],
      ["Home", "Paste"],
      ["End", "More"],
    ];
    for (const [key, label] of moves) {
      expect(fireEvent.keyDown(document.activeElement!, { key })).toBe(false);
      expect([key, focused()]).toEqual([key, label]);
    }
    expect(fireEvent.keyDown(document.activeElement!, { key: "Tab" })).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("takes Escape before a focused element that stops it, which never sees it", () => {
    // Like a terminal's input, which stops its keys and sends them to the shell.
    const onClose = show([{ label: "Copy", onClick: () => {} }]);
    const input = document.createElement("textarea");
    document.body.append(input);
    const reached: string[] = [];
    input.addEventListener("keydown", (e) => {
      reached.push(e.key);
      e.stopPropagation();
    });
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    input.dispatchEvent(escape);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(reached).toEqual([]);
    expect(escape.defaultPrevented).toBe(true);
    fireEvent.keyDown(input, { key: "a" });
    expect(reached).toEqual(["a"]);
    input.remove();
  });
});
