import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { TabBar } from "./TabBar";
import type { TerminalTab } from "./types";

afterEach(() => {
  cleanup();
  act(() => setLocale("en"));
});

const tab = (n: number): TerminalTab => ({
  tabId: `tab-${n}`,
  title: `host ${n}`,
  profile: {} as TerminalTab["profile"],
});

/** Three tabs, the second active; closing removes a tab at once, as for a dropped session. */
function Bar({ onActivate = vi.fn() }: { onActivate?: (id: string) => void }) {
  const [tabs, setTabs] = useState([tab(1), tab(2), tab(3)]);
  const [active, setActive] = useState<string | null>("tab-2");
  return (
    <TabBar
      tabs={tabs}
      activeTabId={active}
      onActivate={(id) => {
        onActivate(id);
        setActive(id);
      }}
      onRequestClose={(closed) => {
        const rest = tabs.filter((t) => t !== closed);
        setTabs(rest);
        if (closed.tabId === active) setActive(rest.at(-1)?.tabId ?? null);
      }}
    />
  );
}

/** Each tab as "title", with "*" when selected and "^" on the one tab stop. */
const strip = () =>
  screen.getAllByRole("tab").map((el) => {
    const title = el.querySelector(".tab-title")!.textContent;
    return `${title}${el.getAttribute("aria-selected") === "true" ? "*" : ""}${el.tabIndex === 0 ? "^" : ""}`;
  });
const focusedTitle = () => document.activeElement?.querySelector(".tab-title")?.textContent;
const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });

describe("TabBar by keys", () => {
  it("is one tab stop, on the active tab, and nothing else in it takes Tab", () => {
    render(<Bar />);
    expect(strip()).toEqual(["host 1", "host 2*^", "host 3"]);
    for (const close of screen.getAllByRole("button")) expect(close.tabIndex).toBe(-1);
  });

  it.each<[string, string[], string, string[]]>([
    [
      "Right moves the focus, not the selection",
      ["ArrowRight"],
      "host 3",
      ["host 1", "host 2*", "host 3^"],
    ],
    ["Right wraps round", ["ArrowRight", "ArrowRight"], "host 1", ["host 1^", "host 2*", "host 3"]],
    ["Left and Home", ["ArrowLeft", "End", "Home"], "host 1", ["host 1^", "host 2*", "host 3"]],
    ["Enter activates", ["ArrowRight", "Enter"], "host 3", ["host 1", "host 2", "host 3*^"]],
    ["Space activates", ["ArrowLeft", " "], "host 1", ["host 1*^", "host 2", "host 3"]],
    [
      "Delete closes and the active tab takes the focus",
      ["Delete"],
      "host 3",
      ["host 1", "host 3*^"],
    ],
    [
      "Delete on another tab keeps the active one",
      ["ArrowRight", "Delete"],
      "host 2",
      ["host 1", "host 2*^"],
    ],
  ])("%s", (_, keys, focused, after) => {
    render(<Bar />);
    act(() => screen.getAllByRole("tab")[1]!.focus());
    for (const key of keys) press(key);
    expect(focusedTitle()).toBe(focused);
    expect(strip()).toEqual(after);
  });

  it("leaves the keys on its × alone, and names it in the current language", () => {
    const onActivate = vi.fn();
    render(<Bar onActivate={onActivate} />);
    const close = screen.getAllByRole("button", { name: "Close tab" })[0]!;
    fireEvent.keyDown(close, { key: "Enter" });
    expect(onActivate).not.toHaveBeenCalled();
    act(() => setLocale("zh"));
    expect(screen.getAllByRole("button", { name: "关闭标签页" })).toHaveLength(3);
  });
});

describe("TabBar's wheel", () => {
  it.each<[string, WheelEventInit, number]>([
    ["the wheel scrolls an overflowing bar sideways", { deltaY: 120 }, 120],
    ["in lines, by 40 px a line", { deltaY: 3, deltaMode: 1 }, 120],
    ["a sideways wheel is the bar's own", { deltaX: 50, deltaY: 10 }, 0],
    ["Ctrl+wheel is not for the bar", { deltaY: 120, ctrlKey: true }, 0],
  ])("%s", (_, init, scrolled) => {
    render(<Bar />);
    const bar = screen.getByRole("tablist");
    Object.defineProperty(bar, "scrollWidth", { value: 1300 });
    Object.defineProperty(bar, "clientWidth", { value: 650 });
    const wheel = new WheelEvent("wheel", { ...init, bubbles: true, cancelable: true });
    bar.dispatchEvent(wheel);
    expect(bar.scrollLeft).toBe(scrolled);
    expect(wheel.defaultPrevented).toBe(scrolled !== 0);
  });
});
