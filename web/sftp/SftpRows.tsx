// The panel's rows. Memoised on its data, so typing in the path box or a
// transfer's busy line does not redraw a large folder; one pair of handlers
// on the list serves every row.
import { memo, type MouseEvent } from "react";
import { SvgIcon } from "../ui/SvgIcon";
import { downloadIcon, fileIcon, folderIcon } from "./icons";
import type { SftpEntry } from "./sftpApi";
import { formatSize, formatTime, joinPath } from "./sftpPathHelpers";

export interface RowActions {
  openDir(entry: SftpEntry): void;
  download(entry: SftpEntry): void;
}

export interface SftpRowsProps {
  path: string;
  entries: SftpEntry[];
  showEmpty: boolean;
  emptyText: string;
  downloadTitle: string;
  actions: RowActions;
}

/** The entry of the row an event happened in, and whether it hit the row's button. */
function hit(e: MouseEvent, entries: SftpEntry[]): { entry: SftpEntry; onButton: boolean } | null {
  const el = e.target as Element;
  const row = el.closest("li[data-index]");
  const entry = row ? entries[Number(row.getAttribute("data-index"))] : undefined;
  if (!entry) return null;
  return { entry, onButton: el.closest(".sftp-row-action") !== null };
}

export const SftpRows = memo(function SftpRows(props: SftpRowsProps) {
  const { path, entries, actions } = props;
  const onClick = (e: MouseEvent) => {
    const h = hit(e, entries);
    if (h?.onButton) actions.download(h.entry);
  };
  const onDoubleClick = (e: MouseEvent) => {
    const h = hit(e, entries);
    if (!h || h.onButton) return;
    if (h.entry.isDir) actions.openDir(h.entry);
    else actions.download(h.entry);
  };
  return (
    <ul className="sftp-list" onClick={onClick} onDoubleClick={onDoubleClick}>
      {entries.map((entry, i) => (
        <li
          key={entry.name}
          data-index={i}
          className={entry.isDir ? "is-dir" : undefined}
          title={joinPath(path, entry.name)}
        >
          <SvgIcon svg={entry.isDir ? folderIcon : fileIcon} />
          <span className="sftp-name">{entry.name}</span>
          <span className="sftp-meta">{entry.isDir ? "" : formatSize(entry.size)}</span>
          <span className="sftp-meta sftp-time">{formatTime(entry.modifiedUnix)}</span>
          {!entry.isDir && (
            <button
              type="button"
              className="btn btn-icon sftp-row-action"
              title={props.downloadTitle}
            >
              <SvgIcon svg={downloadIcon} size={13} />
            </button>
          )}
        </li>
      ))}
      {props.showEmpty && <li className="empty-hint">{props.emptyText}</li>}
    </ul>
  );
});
