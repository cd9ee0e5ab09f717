// The Linux Commands dialog: every command of the offline reference in a
// searchable list with a detail pane, and a Learn tab of topic cards. Its
// text size follows its own setting, changed with Ctrl and the wheel.
import { memo, useDeferredValue, useEffect, useMemo, useState } from "react";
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
  onSend: (text: string) => boolean;
  canSend: boolean;
}

type DialogTab = "list" | "learn";

/** Escape anywhere in the window closes the dialog. */
function useEscapeToClose(onClose: () => void): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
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
          <button type="button" className="tab-close commands-close" title="Esc" onClick={onClose}>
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

function CommandList({ dictionary, query, onQuery, selectedName, onSelect }: CommandListProps) {
  const t = useTranslate();
  // The rows follow the box a moment later when typing is fast, so keys never wait for the list.
  const deferredQuery = useDeferredValue(query);
  const matches = useMemo(
    () => (dictionary ? matchCommands(deferredQuery, getSortedCommandNames(), dictionary) : []),
    [deferredQuery, dictionary],
  );
  const shown = matches.slice(0, maxListedCommands);
  return (
    <div className="cmd-list-pane">
      <input
        className="cmd-search"
        autoFocus
        spellCheck={false}
        value={query}
        placeholder={t("cmd.searchPlaceholder")}
        onChange={(e) => onQuery(e.target.value)}
      />
      <div className="cmd-list-hint">
        {matches.length === 0
          ? t("cmd.noResults")
          : t("cmd.narrowHint", { shown: shown.length, total: matches.length })}
      </div>
      <ul className="cmd-list">
        {shown.map((name) => (
          <CommandRow
            key={name}
            name={name}
            desc={dictionary![name].desc}
            selected={name === selectedName}
            onSelect={onSelect}
          />
        ))}
      </ul>
    </div>
  );
}

interface CommandRowProps {
  name: string;
  desc: string;
  selected: boolean;
  onSelect: (name: string) => void;
}

const CommandRow = memo(function CommandRow({ name, desc, selected, onSelect }: CommandRowProps) {
  return (
    <li className={selected ? "selected" : undefined} onClick={() => onSelect(name)}>
      <span className="cmd-name">{name}</span>
      <span className="cmd-desc">{shortDescription(desc)}</span>
    </li>
  );
});
