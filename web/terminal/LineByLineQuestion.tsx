// The question before code of several lines goes to a program with
// bracketed paste off, which runs each line as it arrives. Cancel has the
// focus and Escape answers it; the focus then goes back to where the send
// came from, as after a send.
import { useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useTranslate } from "../i18n";
import { useDialogFocus } from "../ui/useDialogFocus";

interface LineByLineDialogProps {
  lines: number;
  onAnswer: (send: boolean) => void;
}

export function LineByLineDialog({ lines, onAnswer }: LineByLineDialogProps) {
  const t = useTranslate();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const focus = useDialogFocus({ initialFocus: cancelRef });
  const count = { count: String(lines) };

  // Escape is this question's alone: a dialog under it (Linux Commands)
  // would close on it too.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    onAnswer(false);
  };

  // The backdrop does nothing on a click: only the buttons and Escape answer.
  return (
    <div className="modal-backdrop">
      <div
        className="modal"
        role="alertdialog"
        aria-modal="true"
        {...focus.dialogProps}
        aria-describedby={focus.titleId + "-message"}
        onKeyDown={onKeyDown}
      >
        <h3 id={focus.titleId}>{t("terminal.linesTitle")}</h3>
        <p id={focus.titleId + "-message"}>{t("terminal.linesWarning", count)}</p>
        <div className="modal-actions">
          <button ref={cancelRef} type="button" className="btn" onClick={() => onAnswer(false)}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn btn-primary" onClick={() => onAnswer(true)}>
            {t("terminal.linesSend", count)}
          </button>
        </div>
      </div>
    </div>
  );
}

interface Question {
  lines: number;
  resolve: (send: boolean) => void;
}

/**
 * One tab's question: `ask` shows it and answers once the user has, after
 * the dialog has closed and handed the focus back; `dialog` is what to
 * render (over the whole window). A second question answers the first with
 * no, and so does the view's going away.
 */
export function useLineByLineQuestion() {
  const [question, setQuestion] = useState<Question | null>(null);
  const answered = useRef<(() => void) | null>(null);
  const pending = useRef<Question | null>(null);

  const ask = useCallback(
    (lines: number) =>
      new Promise<boolean>((resolve) => {
        pending.current?.resolve(false);
        pending.current = { lines, resolve };
        setQuestion(pending.current);
      }),
    [],
  );

  // Runs after the dialog's own clean-up has given the focus back.
  useLayoutEffect(() => {
    const done = answered.current;
    answered.current = null;
    done?.();
  });
  useLayoutEffect(() => () => pending.current?.resolve(false), []);

  const answer = (send: boolean) => {
    const q = pending.current;
    if (!q) return;
    pending.current = null;
    answered.current = () => q.resolve(send);
    setQuestion(null);
  };

  const dialog =
    question &&
    createPortal(<LineByLineDialog lines={question.lines} onAnswer={answer} />, document.body);
  return { ask, dialog };
}
