// The modal that creates and edits a connection profile. The secret field
// serves as password or key pass phrase, whichever type is chosen; an empty
// secret keeps the stored one.
import { useState, type ChangeEvent } from "react";
import { useTranslate } from "../i18n";
import { useBackdropClose } from "../ui/backdropClose";
import { useDialogFocus } from "../ui/useDialogFocus";
import { saveProfile } from "./profileApi";
import { formToInput, type ProfileForm } from "./profileForm";
import type { AuthType, Profile } from "./types";

export interface ProfileEditorProps {
  initial: ProfileForm;
  onClose: () => void;
  onSaved: (saved: Profile) => void;
}

export function ProfileEditor({ initial, onClose, onSaved }: ProfileEditorProps) {
  const t = useTranslate();
  const [form, setForm] = useState<ProfileForm>(initial);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const editing = form.id !== "";

  const field =
    (name: keyof ProfileForm) => (e: ChangeEvent<HTMLInputElement | HTMLSelectElement>) => {
      const value = e.target.value;
      setForm((f) => ({ ...f, [name]: value }));
    };

  async function save() {
    const { input, secret } = formToInput(form);
    setSaving(true);
    try {
      onSaved(await saveProfile(input, secret));
      // Stays disabled until the owner closes it.
    } catch (err) {
      setError(String(err));
      setSaving(false);
    }
  }

  const backdrop = useBackdropClose(() => {
    if (!saving) onClose();
  });
  const focus = useDialogFocus();

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal" role="dialog" aria-modal="true" {...focus.dialogProps}>
        <h3 id={focus.titleId}>{t(editing ? "profile.editTitle" : "profile.newTitle")}</h3>
        {error && <div className="error-banner">{error}</div>}
        <label>
          {t("profile.name")}
          <input
            value={form.name}
            onChange={field("name")}
            placeholder={t("profile.namePlaceholder")}
          />
        </label>
        <label>
          {t("profile.host")}
          <input
            value={form.host}
            onChange={field("host")}
            placeholder={t("profile.hostPlaceholder")}
          />
        </label>
        <label>
          {t("profile.port")}
          <input value={form.port} onChange={field("port")} placeholder="22" />
        </label>
        <label>
          {t("profile.username")}
          <input value={form.username} onChange={field("username")} placeholder="root" />
        </label>
        <label>
          {t("profile.authType")}
          <select
            value={form.authType}
            onChange={(e) => setForm((f) => ({ ...f, authType: e.target.value as AuthType }))}
          >
            <option value="password">{t("profile.authPassword")}</option>
            <option value="privateKey">{t("profile.authPrivateKey")}</option>
          </select>
        </label>
        {form.authType === "password" ? (
          <label>
            {t("profile.password") + (editing ? t("profile.keepHint") : "")}
            <input
              type="password"
              value={form.secret}
              onChange={field("secret")}
              placeholder={t("profile.passwordPlaceholder")}
            />
          </label>
        ) : (
          <>
            <label>
              {t("profile.keyPath")}
              <input
                value={form.keyPath}
                onChange={field("keyPath")}
                placeholder={t("profile.keyPathPlaceholder")}
              />
            </label>
            <label>
              {t("profile.passphrase") +
                t(editing ? "profile.keepHint" : "profile.passphraseHintNew")}
              <input type="password" value={form.secret} onChange={field("secret")} />
            </label>
          </>
        )}
        <div className="modal-actions">
          <button className="btn" onClick={onClose} disabled={saving}>
            {t("common.cancel")}
          </button>
          <button className="btn btn-primary" onClick={() => void save()} disabled={saving}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </div>
  );
}
