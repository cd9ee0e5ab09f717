// The saved-connection list of the left sidebar: loads the profiles, asks
// to connect on double-click, Enter or from the row's menu (through the
// connect guard), and owns the editor for "+ New" and Edit. The rows are one
// tab stop (the selected row, else the first); the arrows move between them.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { confirmAsync } from "../host";
import { useTranslate } from "../i18n";
import { ContextMenu } from "../ui/ContextMenu";
import { createConnectGuard } from "./connectGuard";
import { deleteProfile, listProfiles } from "./profileApi";
import { emptyProfileForm, profileToForm, type ProfileForm } from "./profileForm";
import { ProfileEditor } from "./ProfileEditor";
import type { ProfileSummary } from "./types";
import "./profiles.css";

/** The row a key moves the focus to from row `at`, or null for another key. */
function rowAfterKey(key: string, at: number, count: number): number | null {
  if (key === "ArrowDown") return Math.min(at + 1, count - 1);
  if (key === "ArrowUp") return Math.max(at - 1, 0);
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

export interface SessionListProps {
  onConnect: (profile: ProfileSummary) => void;
  /** Every change reloads the list. */
  refreshKey?: number;
}

interface MenuState {
  x: number;
  y: number;
  profile: ProfileSummary;
}

export function SessionList({ onConnect, refreshKey = 0 }: SessionListProps) {
  const t = useTranslate();
  const [rows, setRows] = useState<ProfileSummary[]>([]);
  const [editing, setEditing] = useState<ProfileForm | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [error, setError] = useState("");
  const [reloads, setReloads] = useState(0);
  const guard = useRef(createConnectGuard());

  useEffect(() => {
    let live = true;
    listProfiles().then(
      (list) => live && setRows(list),
      (err) => live && setError(String(err)),
    );
    return () => {
      live = false;
    };
  }, [refreshKey, reloads]);

  const reload = () => setReloads((n) => n + 1);

  const requestConnect = (p: ProfileSummary) => {
    if (guard.current.allow(p.id)) onConnect(p);
  };

  async function remove(p: ProfileSummary) {
    if (!(await confirmAsync(t("sessions.deleteConfirm", { name: p.name })))) return;
    try {
      await deleteProfile(p.id);
      reload();
    } catch (err) {
      setError(String(err));
    }
  }

  const openMenu = (e: MouseEvent, p: ProfileSummary) => {
    e.preventDefault();
    setSelectedId(p.id);
    setMenu({ x: e.clientX, y: e.clientY, profile: p });
  };

  const list = useRef<HTMLUListElement>(null);
  const rowAt = (i: number) => list.current?.children[i] as HTMLElement | undefined;
  const selectedIndex = rows.findIndex((p) => p.id === selectedId);
  const tabStop = Math.max(selectedIndex, 0);

  const onRowKeyDown = (e: KeyboardEvent, i: number) => {
    const p = rows[i]!;
    const next = rowAfterKey(e.key, i, rows.length);
    if (next !== null) rowAt(next)?.focus();
    else if (e.key === "Enter") requestConnect(p);
    else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      // Below the row's start, as a menu opened by the keyboard sits.
      const box = e.currentTarget.getBoundingClientRect();
      setMenu({ x: box.left + 8, y: box.bottom, profile: p });
    } else return;
    e.preventDefault();
  };

  return (
    <div className="session-list">
      <div className="session-list-header">
        <span>{t("sessions.title")}</span>
        <button className="btn" onClick={() => setEditing(emptyProfileForm())}>
          {t("sessions.new")}
        </button>
      </div>
      {error && <div className="error-banner">{error}</div>}
      {rows.length === 0 ? (
        <div className="empty-hint">{t("sessions.empty")}</div>
      ) : (
        <ul ref={list} role="listbox" aria-label={t("sessions.title")}>
          {rows.map((p, i) => (
            <li
              key={i + ":" + p.id}
              className={p.id === selectedId ? "selected" : undefined}
              role="option"
              aria-selected={p.id === selectedId}
              tabIndex={i === tabStop ? 0 : -1}
              onFocus={() => setSelectedId(p.id)}
              onClick={() => setSelectedId(p.id)}
              onDoubleClick={() => requestConnect(p)}
              onContextMenu={(e) => openMenu(e, p)}
              onKeyDown={(e) => onRowKeyDown(e, i)}
            >
              <div className="profile-info">
                <div className="profile-name">{p.name}</div>
                <div className="profile-sub">
                  {p.username}@{p.host}:{p.port}
                </div>
              </div>
            </li>
          ))}
        </ul>
      )}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            { label: t("sessions.connect"), onClick: () => requestConnect(menu.profile) },
            { label: t("common.edit"), onClick: () => setEditing(profileToForm(menu.profile)) },
            { separator: true },
            { label: t("common.delete"), onClick: () => void remove(menu.profile) },
          ]}
        />
      )}
      {editing && (
        <ProfileEditor
          initial={editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            setError("");
            reload();
          }}
        />
      )}
    </div>
  );
}
