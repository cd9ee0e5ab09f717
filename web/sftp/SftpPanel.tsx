// The left sidebar's file panel: the remote files of the active tab's
// session, one directory at a time. It follows the active tab by polling the
// terminal registry and on its announcements, lists the shell's directory
// when a session connects and again on every "quarnel:shell-cwd" of that
// session, and moves files both ways through the native dialogs. Paths and
// names are the page's strings of the server's bytes; the path box, the
// rows and the result lines show them with what is not UTF-8 escaped, and
// what is typed in the box reads back the same way (lib/serverNames).
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
} from "react";
import { getShellCwd, onShellCwd } from "../events/shellCwd";
import { openFile, saveFile } from "../host";
import { useTranslate } from "../i18n";
import { shownName, typedName } from "../lib/serverNames";
import { trimWhiteSpace } from "../lib/text";
import { getTerminal, onTerminalsChanged } from "../terminal/terminalRegistry";
import { SvgIcon } from "../ui/SvgIcon";
import { arrowUpIcon, homeIcon, refreshIcon, uploadIcon } from "./icons";
import { sftpDownload, sftpList, sftpUpload, type SftpEntry } from "./sftpApi";
import { joinPath, parentPath, saveName } from "./sftpPathHelpers";
import { SftpRows, type RowActions } from "./SftpRows";
import "./sftp.css";

export interface SftpPanelProps {
  activeTabId: string | null;
}

interface Target {
  id: string;
  connected: boolean;
}

interface Banner {
  kind: "error" | "ok";
  text: string;
}

/** What is shown, and the session it belongs to. */
interface Shown {
  sessionId: string | null;
  path: string;
  pathInput: string;
  entries: SftpEntry[];
  banner: Banner | null;
}

const POLL_MS = 1_000;

const emptyView = (sessionId: string | null): Shown => ({
  sessionId,
  path: "",
  pathInput: "",
  entries: [],
  banner: null,
});

/** The candidate of one poll: the active tab's session, or null. */
function pollTarget(tabId: string | null): Target | null {
  const handle = tabId === null ? undefined : getTerminal(tabId);
  if (!handle || handle.sessionId === null) return null;
  return { id: handle.sessionId, connected: handle.connected };
}

const sameTarget = (a: Target | null, b: Target | null) =>
  a === b || (a !== null && b !== null && a.id === b.id && a.connected === b.connected);

function pathsOf(chosen: string | string[] | null): string[] {
  if (chosen === null) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

const baseName = (localPath: string) =>
  localPath.slice(Math.max(localPath.lastIndexOf("/"), localPath.lastIndexOf("\\")) + 1);

export function SftpPanel({ activeTabId }: SftpPanelProps) {
  const t = useTranslate();
  const [target, setTarget] = useState<Target | null>(null);
  const [shown, setShown] = useState<Shown>(() => emptyView(null));
  const [busy, setBusy] = useState(false);
  const requestSeq = useRef(0);
  const firstListedSession = useRef<string | null>(null);
  const targetRef = useRef<Target | null>(null);
  targetRef.current = target;

  // Reset: what is shown always belongs to the session followed.
  const targetId = target?.id ?? null;
  let view = shown;
  if (shown.sessionId !== targetId) {
    view = emptyView(targetId);
    setShown(view);
  }
  const shownRef = useRef(view);
  shownRef.current = view;

  useEffect(() => {
    const poll = () => {
      const candidate = pollTarget(activeTabId);
      setTarget((current) => (sameTarget(current, candidate) ? current : candidate));
    };
    poll();
    // The registry's announcements make a connect or a drop show at once;
    // the timer stays as the fallback.
    const unlisten = onTerminalsChanged(poll);
    const timer = setInterval(poll, POLL_MS);
    return () => {
      unlisten();
      clearInterval(timer);
    };
  }, [activeTabId]);

  const list = useCallback(
    (sessionId: string, path: string, keepBanner = false) => {
      const seq = ++requestSeq.current;
      setBusy(true);
      if (!keepBanner) setShown((s) => ({ ...s, banner: null }));
      // Only the latest listing counts, and only for the session it was asked
      // for; the latest ends the busy line even when another session is shown
      // by now, else coming back to this one would show "Loading…" for good.
      const latest = () => seq === requestSeq.current;
      const current = () => latest() && shownRef.current.sessionId === sessionId;
      sftpList(sessionId, path).then(
        (listing) => {
          if (current()) {
            setShown((s) => ({
              ...s,
              path: listing.path,
              pathInput: shownName(listing.path),
              entries: listing.entries,
            }));
          }
          if (latest()) setBusy(false);
        },
        (err) => {
          if (current()) {
            const text = t("sftp.failed", { error: String(err) });
            setShown((s) => ({ ...s, entries: [], banner: { kind: "error", text } }));
          }
          if (latest()) setBusy(false);
        },
      );
    },
    [t],
  );

  // The first listing of each session followed: the shell's directory when known.
  useEffect(() => {
    if (!target?.connected || target.id === firstListedSession.current) return;
    firstListedSession.current = target.id;
    list(target.id, getShellCwd(target.id) ?? "");
  }, [target, list]);

  useEffect(
    () =>
      onShellCwd(({ sessionId, path }) => {
        const now = targetRef.current;
        if (now?.connected && now.id === sessionId) list(sessionId, path);
      }),
    [list],
  );

  const transfer = async (action: () => Promise<unknown>, done: string) => {
    setBusy(true);
    setShown((s) => ({ ...s, banner: null }));
    let banner: Banner;
    try {
      await action();
      banner = { kind: "ok", text: done };
    } catch (err) {
      banner = { kind: "error", text: t("sftp.failed", { error: String(err) }) };
    }
    setShown((s) => ({ ...s, banner }));
    setBusy(false);
  };

  const download = async (entry: SftpEntry) => {
    const now = targetRef.current;
    if (!now?.connected || entry.isDir) return;
    const remotePath = joinPath(shownRef.current.path, entry.name);
    const name = shownName(entry.name);
    const chosen = await saveFile({ defaultPath: saveName(name) });
    if (chosen === null || chosen === undefined) return;
    await transfer(
      () => sftpDownload(now.id, remotePath, chosen),
      t("sftp.downloadDone", { name }),
    );
  };

  const upload = async () => {
    const now = targetRef.current;
    const dir = shownRef.current.path;
    if (!now?.connected || dir === "") return;
    const chosen = pathsOf(await openFile({ multiple: true, directory: false }));
    if (chosen.length === 0) return;
    for (const localPath of chosen) {
      const name = baseName(localPath);
      await transfer(() => sftpUpload(now.id, localPath, dir), t("sftp.uploadDone", { name }));
    }
    list(now.id, dir, true);
  };

  // Stable for the memoised rows; each call acts on the latest render.
  const rowHandlers = useRef<RowActions>(null!);
  rowHandlers.current = {
    openDir: (entry) => target?.connected && list(target.id, joinPath(view.path, entry.name)),
    download: (entry) => void download(entry),
  };
  const rowActions = useMemo<RowActions>(
    () => ({
      openDir: (entry) => rowHandlers.current.openDir(entry),
      download: (entry) => rowHandlers.current.download(entry),
    }),
    [],
  );

  const pathBoxRef = useEndInView(view.pathInput, target?.connected === true);

  const onPathKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || !target?.connected) return;
    const wanted = trimWhiteSpace(view.pathInput);
    if (wanted !== "") list(target.id, typedName(wanted));
  };

  if (!target?.connected) {
    return (
      <div className="sftp-panel">
        <div className="session-list-header">
          <span>{t("sftp.title")}</span>
        </div>
        <div className="empty-hint sftp-hint">
          {t(target ? "sftp.sessionClosed" : "sftp.noSession")}
        </div>
      </div>
    );
  }

  const { path } = view;
  const id = target.id;
  return (
    <div className="sftp-panel">
      <div className="session-list-header">
        <span>{t("sftp.title")}</span>
        <div className="sftp-toolbar">
          <ToolButton icon={homeIcon} title={t("sftp.home")} onClick={() => list(id, "")} />
          <ToolButton
            icon={arrowUpIcon}
            title={t("sftp.up")}
            disabled={path === "" || path === "/"}
            onClick={() => list(id, parentPath(path))}
          />
          <ToolButton
            icon={refreshIcon}
            title={t("sftp.refresh")}
            disabled={path === ""}
            onClick={() => list(id, path)}
          />
          <ToolButton icon={uploadIcon} title={t("sftp.upload")} onClick={() => void upload()} />
        </div>
      </div>
      <input
        ref={pathBoxRef}
        className="sftp-path"
        spellCheck={false}
        placeholder={t("sftp.pathPlaceholder")}
        value={view.pathInput}
        onChange={(e) => {
          const pathInput = e.target.value;
          setShown((s) => ({ ...s, pathInput }));
        }}
        onKeyDown={onPathKey}
      />
      {view.banner && (
        <div className={view.banner.kind === "error" ? "error-banner" : "sftp-ok-banner"}>
          {view.banner.text}
        </div>
      )}
      {busy && <div className="sftp-busy">{t("sftp.loading")}</div>}
      <SftpRows
        path={path}
        entries={view.entries}
        showEmpty={!busy && view.entries.length === 0 && path !== ""}
        emptyText={t("sftp.empty")}
        downloadTitle={t("sftp.download")}
        actions={rowActions}
      />
    </div>
  );
}

/** Scrolls a path box to the end of its text, unless the user is editing in it. */
function showEnd(el: HTMLInputElement | null) {
  if (el && document.activeElement !== el) el.scrollLeft = el.scrollWidth;
}

/**
 * The path box's ref: while the box is not focused, the end of a long path
 * stays in view (the current folder's own name is the part that matters),
 * after each new text, a change of the box's width and leaving the box.
 * While the user edits, the box scrolls with the caret as usual.
 */
function useEndInView(value: string, shown: boolean) {
  const box = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => showEnd(box.current), [value, shown]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const toEnd = () => showEnd(el);
    // The web view scrolls a box back to its start once it has lost the
    // focus, after the blur event: the end is shown on the next frame.
    let frame = 0;
    const onBlur = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(toEnd);
    };
    const observer = new ResizeObserver(toEnd);
    observer.observe(el);
    el.addEventListener("blur", onBlur);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      el.removeEventListener("blur", onBlur);
    };
  }, [shown]);
  return box;
}

interface ToolButtonProps {
  icon: string;
  title: string;
  disabled?: boolean;
  onClick: () => void;
}

function ToolButton({ icon, title, disabled, onClick }: ToolButtonProps) {
  return (
    <button
      type="button"
      className="btn btn-icon"
      title={title}
      disabled={disabled}
      onClick={onClick}
    >
      <SvgIcon svg={icon} />
    </button>
  );
}
