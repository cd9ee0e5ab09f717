// Asks for what a profile lacks before its tab connects: the user name when
// the profile has none, the password when a password profile has none
// stored. What is typed stays with the tab; it is never saved.
import { useState, type FormEvent } from "react";
import { useTranslate } from "../i18n";
import { trimWhiteSpace } from "../lib/text";
import { useBackdropClose } from "../ui/backdropClose";
import { useDialogFocus } from "../ui/useDialogFocus";
import { asksPassword, asksUsername } from "./connectDecision";
import type { LoginInput, ProfileSummary } from "./types";

export interface LoginDialogProps {
  profile: ProfileSummary;
  onSubmit: (login: LoginInput) => void;
  onClose: () => void;
}

export function LoginDialog({ profile, onSubmit, onClose }: LoginDialogProps) {
  const t = useTranslate();
  const askUser = asksUsername(profile);
  const askPassword = asksPassword(profile);
  const [username, setUsername] = useState(profile.username);
  const [password, setPassword] = useState("");

  function submit(e: FormEvent) {
    e.preventDefault();
    const user = trimWhiteSpace(username);
    if (askUser && user === "") return;
    if (askPassword && password === "") return;
    const login: LoginInput = {};
    if (user !== "") login.username = user;
    if (password !== "") login.password = password;
    onSubmit(login);
  }

  const backdrop = useBackdropClose(onClose);
  // Takes the first field: the user name when asked, else the password.
  const focus = useDialogFocus<HTMLFormElement>();

  return (
    <div className="modal-backdrop" {...backdrop}>
      <form
        className="modal"
        role="dialog"
        aria-modal="true"
        {...focus.dialogProps}
        onSubmit={submit}
      >
        <h3 id={focus.titleId}>{t("login.title", { name: profile.name })}</h3>
        {askUser && (
          <label>
            {t("profile.username")}
            <input value={username} onChange={(e) => setUsername(e.target.value)} />
          </label>
        )}
        {askPassword && (
          <label>
            {t("profile.password")}
            <input type="password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </label>
        )}
        <div className="modal-actions">
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" className="btn btn-primary">
            {t("sessions.connect")}
          </button>
        </div>
      </form>
    </div>
  );
}
