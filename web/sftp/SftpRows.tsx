// The panel's rows. Memoised on its data, so typing in the path box or a
// transfer's busy line does not redraw a large folder; one set of handlers
// on the list serves every row. Only the rows in view (and a margin around
// them) are in the page, the rest stand as spacers of the same height: a
// folder of ten thousand entries laid out whole keeps the web view busy for
// tens of seconds. For the keyboard the list is one tab stop: the arrows move
// between rows, Enter acts as a double click, and Tab goes on to the focused
// row's download button. Rows are keyed by the name's exact bytes and show
// it with what is not UTF-8 escaped (lib/serverNames).
import {
  memo,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type RefObject,
} from "react";
import { shownName } from "../lib/serverNames";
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

/** Every row's height in px, as sftp.css fixes it. */
export const ROW_HEIGHT = 22;
const MARGIN_ROWS = 20;
/** Rows drawn while the list has no measured height yet. */
const UNMEASURED_ROWS = 100;

interface Span {
  start: number;
  end: number;
}

/** The rows to draw for a list scrolled to `top` showing `height` px. */
export function visibleRows(count: number, top: number, height: number): Span {
  if (height <= 0) return { start: 0, end: Math.min(count, UNMEASURED_ROWS) };
  const start = Math.max(0, Math.floor(top / ROW_HEIGHT) - MARGIN_ROWS);
  const end = Math.min(count, Math.ceil((top + height) / ROW_HEIGHT) + MARGIN_ROWS);
  return { start: Math.min(start, end), end };
}

/** Follows the list's scroll position and height; redraws only when the span changes. */
function useVisibleRows(list: RefObject<HTMLUListElement | null>, count: number): Span {
  const [view, setView] = useState({ top: 0, height: 0 });
  useLayoutEffect(() => {
    const el = list.current!;
    const update = () =>
      setView((v) =>
        v.top === el.scrollTop && v.height === el.clientHeight
          ? v
          : { top: el.scrollTop, height: el.clientHeight },
      );
    update();
    el.addEventListener("scroll", update, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", update);
      observer?.disconnect();
    };
  }, [list]);
  return visibleRows(count, view.top, view.height);
}

/** Stands for rows not drawn (padding would keep the list from shrinking to its box). */
const Spacer = ({ rows }: { rows: number }) =>
  rows > 0 ? (
    <li className="sftp-spacer" aria-hidden="true" style={{ height: rows * ROW_HEIGHT }} />
  ) : null;

/** The list's row element of an index, when it is drawn. */
const rowAt = (list: HTMLUListElement | null, index: number) =>
  list?.querySelector<HTMLElement>(`li[data-index="${index}"]`) ?? null;

export const SftpRows = memo(function SftpRows(props: SftpRowsProps) {
  const { path, entries, actions } = props;
  const listRef = useRef<HTMLUListElement>(null);
  const { start, end } = useVisibleRows(listRef, entries.length);
  // The row that holds the list's one tab stop; a new listing starts at its
  // first row. While that row is scrolled out of the page, the drawn row
  // nearest to it holds the stop.
  const [active, setActive] = useState({ entries, index: 0 });
  const activeIndex = active.entries === entries ? active.index : 0;
  const tabRow = Math.min(Math.max(activeIndex, start), end - 1);
  // The listing a folder opened by Enter replaces: when its rows go, the
  // focus goes on to the new listing's first row instead of the page.
  const openedFrom = useRef<SftpEntry[] | null>(null);
  useLayoutEffect(() => {
    if (openedFrom.current === null || openedFrom.current === entries) return;
    openedFrom.current = null;
    const list = listRef.current;
    const focused = document.activeElement;
    if (focused === null || focused === document.body || list?.contains(focused)) {
      rowAt(list, 0)?.focus();
    }
  }, [entries]);

  const onClick = (e: MouseEvent) => {
    const h = hit(e, entries);
    if (h?.onButton) actions.download(h.entry);
  };
  const open = (entry: SftpEntry) => {
    if (entry.isDir) actions.openDir(entry);
    else actions.download(entry);
  };
  const onDoubleClick = (e: MouseEvent) => {
    const h = hit(e, entries);
    if (h && !h.onButton) open(h.entry);
  };
  const onFocus = (e: FocusEvent) => {
    const index = Number(
      (e.target as Element).closest("li[data-index]")?.getAttribute("data-index"),
    );
    if (Number.isInteger(index) && index !== activeIndex) setActive({ entries, index });
  };
  // Keys on a row; the download button answers its own (Enter and Space click it).
  const onKeyDown = (e: KeyboardEvent) => {
    const row = e.target as HTMLElement;
    if (!row.matches("li[data-index]")) return;
    const index = Number(row.getAttribute("data-index"));
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = e.key === "ArrowDown" ? index + 1 : index - 1;
      if (next < 0 || next >= entries.length) return;
      setActive({ entries, index: next });
      const el = rowAt(listRef.current, next);
      el?.focus({ preventScroll: true });
      el?.scrollIntoView({ block: "nearest" });
    } else if (e.key === "Enter") {
      e.preventDefault();
      const entry = entries[index]!;
      if (entry.isDir) openedFrom.current = entries;
      open(entry);
    }
  };
  return (
    <ul
      ref={listRef}
      className="sftp-list"
      style={iconImages}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onFocus={onFocus}
      onKeyDown={onKeyDown}
    >
      <Spacer rows={start} />
      {entries.slice(start, end).map((entry, k) => (
        <li
          key={entry.name}
          data-index={start + k}
          className={entry.isDir ? "is-dir" : undefined}
          title={shownName(joinPath(path, entry.name))}
          tabIndex={start + k === tabRow ? 0 : -1}
        >
          <RowIcon kind={entry.isDir ? "folder" : "file"} />
          <span className="sftp-name">{shownName(entry.name)}</span>
          <span className="sftp-meta">{entry.isDir ? "" : formatSize(entry.size)}</span>
          <span className="sftp-meta sftp-time">{formatTime(entry.modifiedUnix)}</span>
          {!entry.isDir && (
            <button
              type="button"
              className="btn btn-icon sftp-row-action"
              title={props.downloadTitle}
              tabIndex={start + k === tabRow ? 0 : -1}
            >
              <RowIcon kind="download" />
            </button>
          )}
        </li>
      ))}
      <Spacer rows={entries.length - end} />
      {props.showEmpty && <li className="empty-hint">{props.emptyText}</li>}
    </ul>
  );
});
