// The About box: version, credits, the program's page and a check for
// updates on demand. A found update closes the box and hands the answer to
// App, which shows the update panel; closing the box does not cancel a check.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { useTranslate } from "../i18n";
import { openExternalUrl } from "../lib/openExternalUrl";
import { APP_VERSION } from "../lib/version";
import { useBackdropClose } from "../ui/backdropClose";
import { useDialogFocus } from "../ui/useDialogFocus";
import "./update.css";
import { checkUpdate, productPageUrl, type UpdateInfo } from "./updateApi";

export interface AboutDialogProps {
  autoCheck: boolean;
  onUpdateFound: (info: UpdateInfo) => void;
  onClose: () => void;
}

type CheckStatus = "idle" | "checking" | "latest" | "failed";

const statusText: Record<CheckStatus, string | null> = {
  idle: null,
  checking: "about.checking",
  latest: "about.latest",
  failed: "about.checkFailed",
};

export function AboutDialog({ autoCheck, onUpdateFound, onClose }: AboutDialogProps) {
  const t = useTranslate();
  const [status, setStatus] = useState<CheckStatus>(autoCheck ? "checking" : "idle");
  const props = useRef({ onUpdateFound, onClose });
  props.current = { onUpdateFound, onClose };
  const running = useRef(false);
  // A check outlives the box: once this box is gone, its answer may still
  // offer an update, but it must not close a box opened since.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => void (open.current = false);
  }, []);

  const check = () => {
    if (running.current) return;
    running.current = true;
    setStatus("checking");
    checkUpdate(true).then(
      (info) => {
        running.current = false;
        if (info.kind === "update") {
          props.current.onUpdateFound(info);
          if (open.current) props.current.onClose();
        } else setStatus(info.kind === "failed" ? "failed" : "latest");
      },
      () => {
        running.current = false;
        setStatus("failed");
      },
    );
  };

  const autoChecked = useRef(false);
  useEffect(() => {
    if (autoCheck && !autoChecked.current) {
      autoChecked.current = true;
      check();
    }
    // Runs once, when the box opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const backdrop = useBackdropClose(onClose);
  const focus = useDialogFocus();
  const openPage = (e: MouseEvent) => {
    e.preventDefault();
    openExternalUrl(productPageUrl);
  };
  const shownStatus = statusText[status];

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal about-modal" role="dialog" aria-modal="true" {...focus.dialogProps}>
        <h3 id={focus.titleId}>{t("app.title")}</h3>
        <p className="about-version">{t("about.version", { version: APP_VERSION })}</p>
        <p>{t("about.tagline")}</p>
        <p className="about-meta">
          {t("about.lab")} ·{" "}
          <a className="about-link" href={productPageUrl} onClick={openPage}>
            {productPageUrl}
          </a>
        </p>
        <p className="about-credit">{t("about.tldrCredit")}</p>
        <div className="modal-actions about-actions">
          <button type="button" className="btn" disabled={status === "checking"} onClick={check}>
            {t("about.checkUpdate")}
          </button>
          <span className="about-check-status">{shownStatus && t(shownStatus)}</span>
          <button type="button" className="btn btn-primary" onClick={onClose}>
            {t("common.close")}
          </button>
        </div>
      </div>
    </div>
  );
}
