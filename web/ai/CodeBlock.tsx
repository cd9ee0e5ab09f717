// An editable, highlighted code block with "Send to Terminal": a transparent
// text area laid over the highlighted copy of the same text, so the user
// edits in place and sees the colours underneath.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslate } from "../i18n";
import { highlightCode } from "./highlight";

export interface CodeBlockProps {
  code: string;
  lang: string;
  /** True when the text was written to a session; only then does the button show "Sent". */
  onSend: (text: string) => boolean | Promise<boolean>;
  canSend?: boolean;
}

export const sentIndicatorMs = 1500;

const blank = /^\p{White_Space}*$/u;

/** The edited text; it starts again from `code` whenever the block gets another `code`. */
function useEditedCode(code: string): [string, (text: string) => void] {
  const [edit, setEdit] = useState({ code, text: code });
  const current = edit.code === code ? edit : { code, text: code };
  if (current !== edit) setEdit(current);
  return [current.text, (text) => setEdit({ code, text })];
}

/** The sent state: true for 1.5 s after each send; the timer ends with the block. */
function useSentFlag(): [boolean, () => void] {
  const [sent, setSent] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimer(timer), []);
  const markSent = () => {
    setSent(true);
    clearTimer(timer);
    timer.current = setTimeout(() => setSent(false), sentIndicatorMs);
  };
  return [sent, markSent];
}

function clearTimer(timer: { current: ReturnType<typeof setTimeout> | null }): void {
  if (timer.current !== null) clearTimeout(timer.current);
  timer.current = null;
}

export function CodeBlock({ code, lang, onSend, canSend = true }: CodeBlockProps) {
  const t = useTranslate();
  const [editedCode, setEditedCode] = useEditedCode(code);
  const [sent, markSent] = useSentFlag();
  // A final line break gets a zero-width space so that the empty last line keeps its height.
  const highlighted = useMemo(
    () => highlightCode(editedCode, lang) + (editedCode.endsWith("\n") ? "&#8203;" : ""),
    [editedCode, lang],
  );

  const send = () => {
    if (blank.test(editedCode) || !canSend) return;
    // A promise: the terminal asks the user first (several lines for a
    // program that would run each as it arrives); sent only on yes.
    const result = onSend(editedCode);
    if (result instanceof Promise) void result.then((sent) => sent && markSent());
    else if (result) markSent();
  };

  return (
    <div className="ai-code-block">
      <div className="code-editor">
        <pre className="code-highlight" aria-hidden="true">
          <code dangerouslySetInnerHTML={{ __html: highlighted }} />
        </pre>
        <textarea
          className="code-input"
          value={editedCode}
          spellCheck={false}
          aria-label="code"
          onChange={(e) => setEditedCode(e.target.value)}
        />
      </div>
      <button type="button" className="btn btn-small" disabled={sent || !canSend} onClick={send}>
        {sent ? `✓ ${t("common.sent")}` : t("ai.sendToTerminal")}
      </button>
    </div>
  );
}
