// The prompt editor under a tab's terminal: a markdown editor whose text is
// sent to the shell in one piece (bracketed paste for several lines), with
// the shared history, mode switch, resizing, collapse and maximise.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useTranslate } from "../i18n";
import { ContextMenu } from "../ui/ContextMenu";
import { requestOpenSettings } from "../events/openSettings";
import {
  getEditorFontSize,
  setEditorCollapsed,
  setEditorFontSize,
  setEditorSubmit,
  useEditorCollapsed,
  useEditorFontFamily,
  useEditorFontSize,
  useEditorHeight,
  useEditorSubmit,
  useRightClickPastePrompt,
  useSelectToCopyPrompt,
} from "../stores/settingsStore";
import { trimWhiteSpace } from "../lib/text";
import { readClipboard, writeClipboard } from "../lib/clipboard";
import { HistoryPopup } from "./HistoryPopup";
import "./prompt.css";
import { addPromptHistory, type PromptHistoryEntry } from "./promptHistoryStore";
import { registerPromptEditor, unregisterPromptEditor } from "./promptEditorRegistry";
import { useHeightDrag } from "./useHeightDrag";
import { useMarkdownEditor } from "./useMarkdownEditor";
import { usePanelGestures } from "./usePanelGestures";

export interface PromptEditorProps {
  tabId: string;
  /**
   * Hands the draft to the tab's terminal (`submit`: Enter after it). False
   * is nothing sent (the tab is not connected): the draft stays and the
   * panel says why. A promise is a question to the user first; false from
   * it (the user said no) keeps the draft.
   */
  onSend: (text: string, submit: boolean) => boolean | Promise<boolean> | void;
}

/** The window's selection text when it is not collapsed and begins inside `panel`. */
function selectionInside(panel: HTMLElement | null): string {
  const selection = window.getSelection();
  if (!panel || !selection || selection.isCollapsed || selection.rangeCount === 0) return "";
  return panel.contains(selection.getRangeAt(0).startContainer) ? selection.toString() : "";
}

export function PromptEditor({ tabId, onSend }: PromptEditorProps) {
  const t = useTranslate();
  const collapsed = useEditorCollapsed();
  const height = useEditorHeight();
  const submit = useEditorSubmit();
  const fontSize = useEditorFontSize();
  const fontFamily = useEditorFontFamily();
  const rightClickPaste = useRightClickPastePrompt();
  const selectToCopy = useSelectToCopyPrompt();
  const [sourceMode, setSourceMode] = useState(true);
  const [outline, setOutline] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [maximized, setMaximized] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; selection: string } | null>(null);
  // The last send reached no session; shown until the next send.
  const [notSent, setNotSent] = useState(false);
  const panelRef = useRef<HTMLDivElement>(null);
  const areaRef = useRef<HTMLDivElement>(null);
  const { editor, editorRef, carriedRef } = useMarkdownEditor(
    areaRef,
    !collapsed,
    tabId,
    sourceMode,
  );
  const drag = useHeightDrag(height);

  const send = () => {
    const ed = editorRef.current;
    if (!ed) return;
    const text = ed.getValue();
    if (trimWhiteSpace(text) === "") return;
    const sent = () => {
      addPromptHistory(text);
      ed.setValue("");
      ed.focus();
    };
    const result = onSend(text, submit);
    setNotSent(result === false);
    if (result instanceof Promise) void result.then((yes) => (yes ? sent() : ed.focus()));
    else if (result === false) ed.focus();
    else sent();
  };

  const insert = (text: string) => {
    const ed = editorRef.current;
    if (!ed) return;
    ed.focus();
    ed.insertValue(text);
  };

  const paste = () => {
    void readClipboard().then((text) => {
      if (text !== "") insert(text);
    });
  };

  const restore = (entry: PromptHistoryEntry) => {
    const ed = editorRef.current;
    if (ed) {
      ed.setValue(entry.text);
      ed.focus();
    }
    setHistoryOpen(false);
  };

  const switchMode = () => {
    if (editorRef.current) carriedRef.current = editorRef.current.getValue();
    setOutline(false);
    setSourceMode((on) => !on);
  };

  // A re-made editor (after a change of language) shows the outline it had.
  useEffect(() => {
    if (editor && outline) editor.showOutline(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only for a new editor
  }, [editor]);

  const toggleOutline = () => {
    editorRef.current?.showOutline(!outline);
    setOutline(!outline);
  };

  usePanelGestures(panelRef, !collapsed, {
    onSend: send,
    onFontStep: (step) => setEditorFontSize(getEditorFontSize() + step),
    onContextMenu: (x, y) => {
      if (rightClickPaste) paste();
      else setMenu({ x, y, selection: window.getSelection()?.toString() ?? "" });
    },
    onSelectionGesture: () => {
      if (!selectToCopy) return;
      const text = selectionInside(panelRef.current);
      if (text !== "") writeClipboard(text);
    },
  });

  const insertRef = useRef(insert);
  insertRef.current = insert;
  useEffect(() => {
    registerPromptEditor(tabId, { insert: (text) => insertRef.current(text) });
    return () => unregisterPromptEditor(tabId);
  }, [tabId]);

  useEffect(() => {
    if (!maximized) return;
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Escape") setMaximized(false);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [maximized]);

  useEffect(() => {
    if (!historyOpen) return;
    const panel = panelRef.current!;
    const onMouseDown = (e: MouseEvent) => {
      if (!panel.contains(e.target as Node)) setHistoryOpen(false);
    };
    // Escape in the panel closes the pop-up and gives the editor the focus.
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setHistoryOpen(false);
      editorRef.current?.focus();
    };
    document.addEventListener("mousedown", onMouseDown);
    panel.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      panel.removeEventListener("keydown", onKeyDown);
    };
  }, [historyOpen, editorRef]);

  if (collapsed) {
    return (
      <div className="prompt-editor-collapsed">
        <button
          type="button"
          className="editor-expand"
          title={t("editor.expandTitle")}
          onClick={() => setEditorCollapsed(false)}
        >
          {"▲ " + t("editor.label")}
        </button>
      </div>
    );
  }

  const areaStyle: CSSProperties = { fontSize, fontFamily };
  return (
    <div
      ref={panelRef}
      className={maximized ? "prompt-editor maximized" : "prompt-editor"}
      style={maximized ? undefined : { height }}
      data-ready={editor ? "true" : undefined}
    >
      {!maximized && (
        <div
          className={drag.dragging ? "editor-resizer dragging" : "editor-resizer"}
          onMouseDown={drag.onResizerMouseDown}
        />
      )}
      <div ref={areaRef} className="editor-vditor" style={areaStyle} />
      {notSent && (
        <div className="editor-not-sent" role="status">
          {t("sftp.sessionClosed")}
        </div>
      )}
      <div className="editor-toolbar">
        <span className="editor-title">{t("editor.label")}</span>
        <div className="editor-mode-group">
          <button
            type="button"
            className={
              outline ? "btn btn-small editor-mode-btn active" : "btn btn-small editor-mode-btn"
            }
            disabled={sourceMode}
            onClick={toggleOutline}
          >
            {t("editor.outline")}
          </button>
          <button
            type="button"
            className={
              sourceMode ? "btn btn-small editor-mode-btn active" : "btn btn-small editor-mode-btn"
            }
            onClick={switchMode}
          >
            {t("editor.source")}
          </button>
        </div>
        <button
          type="button"
          className={
            historyOpen
              ? "btn btn-small editor-history-btn active"
              : "btn btn-small editor-history-btn"
          }
          title={t("editor.historyTitle")}
          onClick={() => setHistoryOpen((open) => !open)}
        >
          {"🕘 " + t("editor.history")}
        </button>
        <label className="editor-submit-toggle">
          <input
            type="checkbox"
            checked={submit}
            onChange={(e) => setEditorSubmit(e.target.checked)}
          />
          {t("editor.autoSubmit")}
        </label>
        <span className="editor-toolbar-spacer" />
        <button
          type="button"
          className="btn btn-small editor-maximize"
          title={maximized ? t("editor.restoreTitle") : t("editor.maximizeTitle")}
          aria-label={maximized ? t("editor.restoreTitle") : t("editor.maximizeTitle")}
          onClick={() => setMaximized((on) => !on)}
        >
          {maximized ? "🗗" : "🗖"}
        </button>
        <button
          type="button"
          className="btn btn-small editor-collapse"
          title={t("editor.collapseTitle")}
          aria-label={t("editor.collapseTitle")}
          onClick={() => setEditorCollapsed(true)}
        >
          ▼
        </button>
        <button
          type="button"
          className="btn btn-small btn-primary editor-send"
          title="Ctrl+Enter"
          onClick={send}
        >
          {t("editor.send") + " ⏎"}
        </button>
      </div>
      {historyOpen && <HistoryPopup onRestore={restore} />}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              label: t("context.copy"),
              disabled: menu.selection === "",
              onClick: () => writeClipboard(menu.selection),
            },
            { label: t("context.paste"), onClick: paste },
            { separator: true },
            { label: t("context.moreSettings"), onClick: () => requestOpenSettings("general") },
          ]}
        />
      )}
    </div>
  );
}
