// The Linux Commands dialog: every command of the offline reference in a
// searchable list with a detail pane, and a Learn tab of topic cards. Its
// text size follows its own setting, changed with Ctrl and the wheel.
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
} from "react";
import { useTranslate } from "../i18n";
import { getCmdFontSize, setCmdFontSize, useCmdFontSize } from "../stores/settingsStore";
import { useBackdropClose } from "../ui/backdropClose";
import { useDialogFocus } from "../ui/useDialogFocus";
import "./ai.css";
import { CommandDetail } from "./CommandDetail";
import {
  getSortedCommandNames,
  loadCommandDictionary,
  useCommandDictionary,
  type CommandDictionary,
} from "./commandDictionary";
import { matchCommands, maxListedCommands, shortDescription } from "./commandMatching";
import { LearnCards } from "./LearnCards";

export interface CommandsDialogProps {
  onClose: () => void;
  onSend: (text: string) => boolean | Promise<boolean>;
  canSend: boolean;
}

type DialogTab = "list" | "learn";

/**
 * Escape anywhere in the window closes the dialog. The key is the dialog's
 * alone: left to its default action, it would reach the terminal that takes
 * the focus as the dialog closes, and the shell would take it with the next
 * key as one Meta key (ESC and a blank sets readline's mark).
 */
function useEscapeToClose(onClose: () => void): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
}

/** Ctrl+wheel on the dialog steps its font size (11 to 20) and scrolls nothing. */
function useWheelFontSize(element: React.RefObject<HTMLDivElement | null>): void {
  useEffect(() => {
    const node = element.current;
    if (!node) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      e.stopPropagation();
      setCmdFontSize(getCmdFontSize() + (e.deltaY < 0 ? 1 : -1));
    };
    node.addEventListener("wheel", onWheel, { passive: false });
    return () => node.removeEventListener("wheel", onWheel);
  }, [element]);
}

export function CommandsDialog({ onClose, onSend, canSend }: CommandsDialogProps) {
  const t = useTranslate();
  const fontSize = useCmdFontSize();
  const dictionary = useCommandDictionary();
  const [dialogTab, setDialogTab] = useState<DialogTab>("list");
  const [query, setQuery] = useState("");
  const [selectedName, setSelectedName] = useState<string | null>(null);
  const focus = useDialogFocus();
  useEscapeToClose(onClose);
  useWheelFontSize(focus.dialogProps.ref);
  useEffect(() => void loadCommandDictionary().catch(() => {}), []);

  const backdrop = useBackdropClose(onClose);
  const learn = (name: string) => {
    setSelectedName(name);
    setDialogTab("list");
  };
  const style = { "--cmd-font-size": `${fontSize}px` } as React.CSSProperties;

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div
        className="modal commands-modal"
        role="dialog"
        aria-modal="true"
        {...focus.dialogProps}
        style={style}
      >
        <div className="commands-header">
          <h3 id={focus.titleId}>{t("cmd.title")}</h3>
          <div className="settings-tabs">
            {(["list", "learn"] as const).map((tab) => (
              <button
                key={tab}
                type="button"
                className={`settings-tab${dialogTab === tab ? " active" : ""}`}
                onClick={() => setDialogTab(tab)}
              >
                {t(tab === "list" ? "cmd.tabList" : "cmd.tabLearn")}
              </button>
            ))}
          </div>
          <span className="cmd-fontsize-hint">{fontSize}px</span>
          <button
            type="button"
            className="tab-close commands-close"
            title="Esc"
            aria-label={t("common.close")}
            onClick={onClose}
          >
            ×
          </button>
        </div>
        {dialogTab === "list" ? (
          <div className="cmd-body">
            <CommandList
              dictionary={dictionary}
              query={query}
              onQuery={setQuery}
              selectedName={selectedName}
              onSelect={setSelectedName}
            />
            <div className="cmd-detail-pane">
              {selectedName === null ? (
                <div className="empty-hint">{t("cmd.selectHint")}</div>
              ) : (
                <CommandDetail name={selectedName} onSend={onSend} canSend={canSend} />
              )}
            </div>
          </div>
        ) : (
          <LearnCards dictionary={dictionary} onLearn={learn} />
        )}
      </div>
    </div>
  );
}

interface CommandListProps {
  dictionary: CommandDictionary | null;
  query: string;
  onQuery: (text: string) => void;
  selectedName: string | null;
  onSelect: (name: string) => void;
}

/** The row a key in the search box moves to from `at` (-1: none yet), or null for another key. */
function rowAfterKey(key: string, at: number, count: number): number | null {
  if (count === 0) return null;
  if (key === "ArrowDown") return Math.min(at + 1, count - 1);
  if (key === "ArrowUp") return Math.max(at - 1, 0);
  return null;
}

/**
 * The search box keeps the focus and points at one row of the list (the
 * active one, which the arrows move and Enter shows, as a click does). A new
 * list of matches starts with no active row.
 */
function CommandList({ dictionary, query, onQuery, selectedName, onSelect }: CommandListProps) {
  const t = useTranslate();
  const ids = useId();
  // The rows follow the box a moment later when typing is fast, so keys never wait for the list.
  const deferredQuery = useDeferredValue(query);
  const matches = useMemo(
    () => (dictionary ? matchCommands(deferredQuery, getSortedCommandNames(), dictionary) : []),
    [deferredQuery, dictionary],
  );
  const shown = matches.slice(0, maxListedCommands);
  const [cursor, setCursor] = useState({ of: matches, at: -1 });
  const active = cursor.of === matches ? cursor.at : -1;
  const rowId = (i: number) => `${ids}-${i}`;
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => {
    if (active >= 0) list.current?.children[active]?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const next = rowAfterKey(e.key, active, shown.length);
    if (next !== null) setCursor({ of: matches, at: next });
    else if (e.key === "Enter" && active >= 0) onSelect(shown[active]!);
    else return;
    e.preventDefault();
  };
  const pick = useCallback(
    (name: string) => {
      setCursor({ of: matches, at: matches.indexOf(name) });
      onSelect(name);
    },
    [matches, onSelect],
  );

  return (
    <div className="cmd-list-pane">
      <input
        className="cmd-search"
        autoFocus
        spellCheck={false}
        value={query}
        placeholder={t("cmd.searchPlaceholder")}
        role="combobox"
        aria-expanded={true}
        aria-autocomplete="list"
        aria-controls={`${ids}-list`}
        aria-activedescendant={active >= 0 ? rowId(active) : undefined}
        onChange={(e) => onQuery(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="cmd-list-hint">
        {matches.length === 0
          ? t("cmd.noResults")
          : t("cmd.narrowHint", { shown: shown.length, total: matches.length })}
      </div>
      <ul className="cmd-list" id={`${ids}-list`} role="listbox" ref={list}>
        {shown.map((name, i) => (
          <CommandRow
            key={name}
            id={rowId(i)}
            name={name}
            desc={dictionary![name].desc}
            selected={name === selectedName}
            active={i === active}
            onSelect={pick}
          />
        ))}
      </ul>
    </div>
  );
}

interface CommandRowProps {
  id: string;
  name: string;
  desc: string;
  /** Shown in the detail pane. */
  selected: boolean;
  /** Where the search box's arrows are. */
  active: boolean;
  onSelect: (name: string) => void;
}

const CommandRow = memo(function CommandRow({
  id,
  name,
  desc,
  selected,
  active,
  onSelect,
}: CommandRowProps) {
  const classes = [selected && "selected", active && "active"].filter(Boolean).join(" ");
  return (
    <li
      id={id}
      role="option"
      aria-selected={active}
      className={classes || undefined}
      onClick={() => onSelect(name)}
    >
      <span className="cmd-name">{name}</span>
      <span className="cmd-desc">{shortDescription(desc)}</span>
    </li>
  );
});
