// The panel's rows. Memoised on its data, so typing in the path box or a
// transfer's busy line does not redraw a large folder; one pair of handlers
// on the list serves every row.
import { memo, type CSSProperties, type MouseEvent } from "react";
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

const svgUrl = (svg: string) => `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;

// The rows draw their icons as masks of one image each, named once on the
// list: thousands of inline SVG elements take the web view tens of seconds
// to lay out, one decoded image per icon costs next to nothing per row.
const iconImages = {
  "--sftp-folder-icon": svgUrl(folderIcon),
  "--sftp-file-icon": svgUrl(fileIcon),
  "--sftp-download-icon": svgUrl(downloadIcon),
} as CSSProperties;

const RowIcon = ({ kind }: { kind: "folder" | "file" | "download" }) => (
  <span className={`svg-icon sftp-icon sftp-icon-${kind}`} aria-hidden="true" />
);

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
    <ul className="sftp-list" style={iconImages} onClick={onClick} onDoubleClick={onDoubleClick}>
      {entries.map((entry, i) => (
        <li
          key={entry.name}
          data-index={i}
          className={entry.isDir ? "is-dir" : undefined}
          title={joinPath(path, entry.name)}
        >
          <RowIcon kind={entry.isDir ? "folder" : "file"} />
          <span className="sftp-name">{entry.name}</span>
          <span className="sftp-meta">{entry.isDir ? "" : formatSize(entry.size)}</span>
          <span className="sftp-meta sftp-time">{formatTime(entry.modifiedUnix)}</span>
          {!entry.isDir && (
            <button
              type="button"
              className="btn btn-icon sftp-row-action"
              title={props.downloadTitle}
            >
              <RowIcon kind="download" />
            </button>
          )}
        </li>
      ))}
      {props.showEmpty && <li className="empty-hint">{props.emptyText}</li>}
    </ul>
  );
});
