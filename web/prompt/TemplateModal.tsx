// The modal that creates or edits one prompt template. Its error line lives
// and dies with it, so every opening starts without one.
import { useState } from "react";
import { useTranslate } from "../i18n";
import { trimWhiteSpace } from "../lib/text";
import { useBackdropClose } from "../ui/backdropClose";
import { useDialogFocus } from "../ui/useDialogFocus";
import { upsertTemplate, type TemplateInput } from "./templateStore";

export interface TemplateModalProps {
  initial: TemplateInput;
  onClose: () => void;
}

export function TemplateModal({ initial, onClose }: TemplateModalProps) {
  const t = useTranslate();
  const [name, setName] = useState(initial.name);
  const [content, setContent] = useState(initial.content);
  const [error, setError] = useState("");

  const backdrop = useBackdropClose(onClose);
  const focus = useDialogFocus();

  const save = () => {
    if (trimWhiteSpace(name) === "" || trimWhiteSpace(content) === "") {
      setError(t("templates.nameRequired"));
      return;
    }
    upsertTemplate({ id: initial.id, name, content });
    onClose();
  };

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal" role="dialog" aria-modal="true" {...focus.dialogProps}>
        <h3 id={focus.titleId}>
          {initial.id === undefined ? t("templates.newTitle") : t("templates.editTitle")}
        </h3>
        {error !== "" && <div className="error-banner">{error}</div>}
        <label>
          {t("templates.name")}
          <input
            value={name}
            placeholder={t("templates.namePlaceholder")}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <label>
          {t("templates.content")}
          <textarea
            className="template-content-input"
            rows={8}
            spellCheck={false}
            value={content}
            placeholder={t("templates.contentPlaceholder")}
            onChange={(e) => setContent(e.target.value)}
          />
        </label>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn btn-primary" onClick={save}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </div>
  );
}
