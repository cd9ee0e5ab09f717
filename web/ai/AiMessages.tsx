// The conversation: user questions as plain text, answers rendered with
// their code blocks; a local answer carries its badge and, with the model
// on, "Ask AI anyway".
import { memo, useLayoutEffect, useRef } from "react";
import { useTranslate } from "../i18n";
import { AnswerContent } from "./AnswerContent";
import type { ChatHistoryEntry } from "./chatHistoryStore";

export interface AiMessagesProps {
  history: readonly ChatHistoryEntry[];
  pending: boolean;
  modelEnabled: boolean;
  onSend: (code: string) => boolean | Promise<boolean>;
  onAskAnyway: (question: string) => void;
}

/** Memoised: it redraws only when the conversation, `pending` or the model switch changes. */
export const AiMessages = memo(function AiMessages({
  history,
  pending,
  modelEnabled,
  onSend,
  onAskAnyway,
}: AiMessagesProps) {
  const t = useTranslate();
  const list = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [history, pending]);

  return (
    <div className="ai-messages" ref={list}>
      {history.map((entry, i) =>
        entry.role === "user" ? (
          <div key={i} className="ai-msg ai-msg-user">
            <div className="ai-text">{entry.content}</div>
          </div>
        ) : (
          <div key={i} className="ai-msg ai-msg-assistant">
            {entry.local && (
              <div className="ai-local-badge-row">
                <span className="ai-local-badge">{t("ai.localBadge")}</span>
              </div>
            )}
            <AnswerContent text={entry.content} onSend={onSend} />
            {entry.local && entry.question !== undefined && modelEnabled && (
              <button
                type="button"
                className="btn btn-small ai-escalate"
                disabled={pending}
                onClick={() => onAskAnyway(entry.question!)}
              >
                {t("ai.askAiAnyway")}
              </button>
            )}
          </div>
        ),
      )}
      {pending && <div className="ai-msg ai-msg-assistant ai-thinking">{t("ai.thinking")}</div>}
      {history.length === 0 && !pending && <div className="empty-hint">{t("ai.empty")}</div>}
    </div>
  );
});
