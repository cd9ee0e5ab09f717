// The row of open terminal tabs above the terminal area. The row is one
// stop of the Tab key: the arrows move between the tabs, Enter or Space
// activates one and Delete asks to close it, as its × does. The active tab
// is scrolled into view whenever it changes, and the wheel scrolls the bar
// sideways.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslate } from "../i18n";
import type { TerminalTab } from "./types";

export interface TabBarProps {
  tabs: TerminalTab[];
  activeTabId: string | null;
  onActivate: (tabId: string) => void;
  onRequestClose: (tab: TerminalTab) => void;
}

const tabIn = (bar: HTMLElement | null, tabId: string) =>
  [...(bar?.querySelectorAll<HTMLElement>('[role="tab"]') ?? [])].find(
    (el) => el.dataset.tabId === tabId,
  );

/**
 * Scrolls the bar, and only the bar, so that the tab is in sight
 * (scrollIntoView would also shift the frame's own boxes, which clip their
 * overflow but can still be scrolled).
 */
function reveal(bar: HTMLElement | null, tabId: string): void {
  const el = tabIn(bar, tabId);
  if (!bar || !el) return;
  const b = bar.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  // Whole pixels, rounded outwards: tabs are fractions of a pixel wide.
  if (r.left < b.left) bar.scrollLeft -= Math.ceil(b.left - r.left);
  else if (r.right > b.right) bar.scrollLeft += Math.ceil(r.right - b.right);
}

export function TabBar({ tabs, activeTabId, onActivate, onRequestClose }: TabBarProps) {
  const t = useTranslate();
  const barRef = useRef<HTMLDivElement>(null);
  // The tab that holds the bar's one tab stop: the last one the focus was
  // on while it is open, else the active one.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const stopId = tabs.some((tab) => tab.tabId === focusedId)
    ? focusedId
    : (activeTabId ?? tabs[0]?.tabId ?? null);

  const tabElement = (tabId: string) => tabIn(barRef.current, tabId);

  // The wheel scrolls the bar sideways: it has no scroll bar of its own
  // (one would lie over the tabs and take their clicks).
  useEffect(() => {
    const bar = barRef.current!;
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey || e.deltaY === 0 || Math.abs(e.deltaX) >= Math.abs(e.deltaY)) return;
      if (bar.scrollWidth <= bar.clientWidth) return;
      e.preventDefault();
      bar.scrollLeft += e.deltaMode === WheelEvent.DOM_DELTA_LINE ? e.deltaY * 40 : e.deltaY;
    };
    bar.addEventListener("wheel", onWheel, { passive: false });
    return () => bar.removeEventListener("wheel", onWheel);
  }, []);

  useLayoutEffect(() => {
    if (activeTabId === null) return;
    reveal(barRef.current, activeTabId);
  }, [activeTabId]);

  // A tab closed from the keyboard hands the focus, when it took it along,
  // to the tab that holds the stop then.
  const closing = useRef<string | null>(null);
  useLayoutEffect(() => {
    const closed = closing.current;
    if (closed === null || tabs.some((tab) => tab.tabId === closed)) return;
    closing.current = null;
    if (document.activeElement === document.body && stopId !== null) tabElement(stopId)?.focus();
  }, [tabs, stopId]);

  const onKeyDown = (tab: TerminalTab, index: number) => (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    const moveTo = (to: number) => {
      const next = tabs[(to + tabs.length) % tabs.length]!;
      setFocusedId(next.tabId);
      const el = tabElement(next.tabId);
      el?.focus();
      reveal(barRef.current, next.tabId);
    };
    switch (e.key) {
      case "ArrowRight":
        moveTo(index + 1);
        break;
      case "ArrowLeft":
        moveTo(index - 1);
        break;
      case "Home":
        moveTo(0);
        break;
      case "End":
        moveTo(-1);
        break;
      case "Enter":
      case " ":
        onActivate(tab.tabId);
        break;
      case "Delete":
        closing.current = tab.tabId;
        onRequestClose(tab);
        break;
      default:
        return;
    }
    e.preventDefault();
  };

  return (
    <div className="tab-bar" role="tablist" ref={barRef}>
      {tabs.length === 0 && <div className="tab-placeholder">{t("tabs.empty")}</div>}
      {tabs.map((tab, index) => (
        <div
          key={tab.tabId}
          data-tab-id={tab.tabId}
          role="tab"
          tabIndex={tab.tabId === stopId ? 0 : -1}
          aria-selected={tab.tabId === activeTabId}
          className={tab.tabId === activeTabId ? "tab active" : "tab"}
          onClick={() => onActivate(tab.tabId)}
          onFocus={() => setFocusedId(tab.tabId)}
          onKeyDown={onKeyDown(tab, index)}
        >
          <span className="tab-title">{tab.title}</span>
          <button
            type="button"
            className="tab-close"
            tabIndex={-1}
            aria-label={t("tabs.closeTab")}
            onClick={(e) => {
              e.stopPropagation();
              onRequestClose(tab);
            }}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
