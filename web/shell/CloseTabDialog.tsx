// Asks before closing a tab whose terminal is still connected.
import { useEffect, useRef } from "react";
import { useTranslate } from "../i18n";
import { useDialogFocus } from "../ui/useDialogFocus";
import type { TerminalTab } from "./types";

export interface CloseTabDialogProps {
  tab: TerminalTab;
  onCancel: () => void;
  onConfirm: () => void;
}

export function CloseTabDialog({ tab, onCancel, onConfirm }: CloseTabDialogProps) {
  const t = useTranslate();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  const focus = useDialogFocus({ initialFocus: cancelRef, labelId: "close-tab-title" });

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Escape") cancel.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  // The backdrop does nothing on a click: only the buttons and Escape end it.
  return (
    <div className="modal-backdrop">
      <div
        className="modal"
        role="alertdialog"
        aria-modal="true"
        {...focus.dialogProps}
        aria-describedby="close-tab-message"
      >
        <h3 id={focus.titleId}>{t("tabs.closeTitle")}</h3>
        <p id="close-tab-message">{t("tabs.closeConfirm", { name: tab.title })}</p>
        <div className="modal-actions">
          <button ref={cancelRef} type="button" className="btn" onClick={onCancel}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn btn-primary" onClick={onConfirm}>
            {t("common.close")}
          </button>
        </div>
      </div>
    </div>
  );
}
