// The panel that offers a new version: bottom right, no backdrop, so the
// window stays usable. Release notes are plain text in the interface
// language; nothing is downloaded here, "Download Installer" opens the
// program's page in the system browser. Opened by the user's own check it
// takes the focus; popping up by itself it leaves the focus where the user
// is typing.
import { getLocale, useTranslate } from "../i18n";
import { openExternalUrl } from "../lib/openExternalUrl";
import { useDialogFocus } from "../ui/useDialogFocus";
import "./update.css";
import { ignoreUpdate, productPageUrl, type UpdateInfo } from "./updateApi";

export interface UpdateDialogProps {
  info: UpdateInfo;
  onClose: () => void;
  /** Whether it takes the focus on opening: when the user asked for the check. */
  takeFocus?: boolean;
}

export function UpdateDialog({ info, onClose, takeFocus = false }: UpdateDialogProps) {
  const t = useTranslate();
  const focus = useDialogFocus({ modal: false, takeFocus });
  // useTranslate re-renders this on a change of locale, so the notes follow it.
  const notes = (getLocale() === "zh" ? info.notesZh : info.notesEn) ?? "";
  const ignore = () => {
    ignoreUpdate(info.latestVersion ?? "").catch(() => {});
    onClose();
  };
  const download = () => {
    openExternalUrl(productPageUrl);
    onClose();
  };
  return (
    <div className="update-dialog" role="dialog" {...focus.dialogProps}>
      <h3 id={focus.titleId}>{t("update.title", { version: info.latestVersion ?? "" })}</h3>
      {info.releaseDate && (
        <div className="update-date">{t("update.releaseDate", { date: info.releaseDate })}</div>
      )}
      {notes !== "" && <div className="update-notes">{notes}</div>}
      <div className="modal-actions">
        <button type="button" className="btn" onClick={onClose}>
          {t("update.later")}
        </button>
        <button type="button" className="btn" onClick={ignore}>
          {t("update.ignore")}
        </button>
        <button type="button" className="btn btn-primary" onClick={download}>
          {t("update.gotoSite")}
        </button>
      </div>
    </div>
  );
}
