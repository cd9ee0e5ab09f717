// The pop-up of sent prompts, newest first: restore one into the editor,
// delete one, or clear them all.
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

export function HistoryPopup({ onRestore }: HistoryPopupProps) {
  const t = useTranslate();
  const entries = usePromptHistory();
  return (
    <div className="editor-history-pop">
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
      {entries.map((entry) => (
        <div
          key={entry.ts}
          className="editor-history-item"
          title={t("editor.historyRestore")}
          onClick={() => onRestore(entry)}
        >
          <span className="editor-history-text">{entry.text}</span>
          <span className="editor-history-meta">{historyTime(entry.ts)}</span>
          <button
            type="button"
            className="editor-history-del"
            title={t("common.delete")}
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
  );
}
