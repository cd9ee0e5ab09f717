// The pop-up of sent prompts, newest first: restore one into the editor,
// delete one, or clear them all. The entries are one list with one tab stop:
// the newest takes the focus when the pop-up opens, the arrows move between
// them, Enter restores, Delete removes.
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { getLocale, useTranslate } from "../i18n";
import {
  clearPromptHistory,
  deletePromptHistory,
  usePromptHistory,
  type PromptHistoryEntry,
} from "./promptHistoryStore";

/** Month, day, hour and minute, two digits each, in the UI locale's manner. */
export function historyTime(ts: number, locale = getLocale()): string {
  return new Date(ts).toLocaleString(locale === "zh" ? "zh-CN" : "en-US", {
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  });
}

export interface HistoryPopupProps {
  onRestore: (entry: PromptHistoryEntry) => void;
}

/** The entry a key moves to from `at` in a list of `count`, or null for another key. */
function entryAfterKey(key: string, at: number, count: number): number | null {
  switch (key) {
    case "ArrowDown":
      return Math.min(at + 1, count - 1);
    case "ArrowUp":
      return Math.max(at - 1, 0);
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function HistoryPopup({ onRestore }: HistoryPopupProps) {
  const t = useTranslate();
  const entries = usePromptHistory();
  const popRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState(0);
  // Raised whenever the focus should go to the active entry (first on opening).
  const [focusRequest, setFocusRequest] = useState(1);
  const current = Math.min(active, entries.length - 1);
  const currentRef = useRef(current);
  currentRef.current = current;

  // Only a request moves the focus; a list changed from elsewhere does not.
  useLayoutEffect(() => {
    const entry = listRef.current?.children[Math.max(currentRef.current, 0)];
    // With the last entry gone the pop-up itself keeps the focus, so Escape still closes it.
    (entry instanceof HTMLElement ? entry : popRef.current)?.focus();
  }, [focusRequest]);

  const focusEntry = (index: number) => {
    setActive(index);
    setFocusRequest((n) => n + 1);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const entry = entries[current];
    if (!entry) return;
    const next = entryAfterKey(e.key, current, entries.length);
    if (next !== null) focusEntry(next);
    else if (e.key === "Enter") onRestore(entry);
    else if (e.key === "Delete") {
      deletePromptHistory(entry.ts);
      focusEntry(current);
    } else return;
    e.preventDefault();
  };

  return (
    <div ref={popRef} className="editor-history-pop" tabIndex={-1}>
      <div className="editor-history-head">
        <span>{t("editor.history")}</span>
        <button
          type="button"
          className="btn btn-small"
          disabled={entries.length === 0}
          onClick={clearPromptHistory}
        >
          {t("editor.historyClear")}
        </button>
      </div>
      {entries.length === 0 && (
        <div className="editor-history-empty">{t("editor.historyEmpty")}</div>
      )}
      <div ref={listRef} role="listbox" aria-label={t("editor.history")} onKeyDown={onKeyDown}>
        {entries.map((entry, i) => (
          <div
            // Two sends in one millisecond share a time.
            key={`${i}:${entry.ts}`}
            className="editor-history-item"
            role="option"
            aria-selected={i === current}
            tabIndex={i === current ? 0 : -1}
            title={t("editor.historyRestore")}
            onClick={() => onRestore(entry)}
            onFocus={() => setActive(i)}
          >
            <span className="editor-history-text">{entry.text}</span>
            <span className="editor-history-meta">{historyTime(entry.ts)}</span>
            <button
              type="button"
              className="editor-history-del"
              // Delete on the entry does the same from the keyboard.
              tabIndex={-1}
              title={t("common.delete")}
              aria-label={t("common.delete")}
              onClick={(e) => {
                e.stopPropagation();
                deletePromptHistory(entry.ts);
              }}
            >
              ×
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
