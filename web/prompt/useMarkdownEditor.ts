// Owns a prompt editor's markdown editor: creates it while the panel is
// expanded (again whenever the tab, the mode or the interface language
// changes: the editor takes its language and placeholder only when it is
// made), carries the text over each re-creation, follows the app theme, and
// destroys it on the way out.
import { useEffect, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import { getLocale, subscribeLocale, translate, type Locale } from "../i18n";
import { getAppTheme, useAppTheme } from "../stores/settingsStore";
import {
  editorLang,
  loadMarkdownEditor,
  type EditorCreation,
  type MarkdownEditor,
  type MarkdownEditorOptions,
  type MarkdownEditorTheme,
} from "./markdownEditor";

export function promptEditorTheme(appTheme: string): MarkdownEditorTheme {
  return appTheme === "dark" ? "dark" : "classic";
}

function creationOptions(
  sourceMode: boolean,
  locale: Locale,
  value: string,
): MarkdownEditorOptions {
  return {
    mode: sourceMode ? "sv" : "ir",
    theme: promptEditorTheme(getAppTheme()),
    lang: editorLang(locale),
    placeholder: translate(locale, "editor.placeholder"),
    value,
  };
}

function valueOf(editor: MarkdownEditor): string {
  try {
    return editor.getValue();
  } catch {
    return "";
  }
}

export interface MarkdownEditorState {
  /** The ready editor, or null (loading, collapsed, gone). */
  editor: MarkdownEditor | null;
  /** The same, readable from event handlers without a re-render. */
  editorRef: RefObject<MarkdownEditor | null>;
  /** Text handed to the next editor made (a mode switch, expanding). */
  carriedRef: RefObject<string>;
}

export function useMarkdownEditor(
  area: RefObject<HTMLDivElement | null>,
  expanded: boolean,
  tabId: string,
  sourceMode: boolean,
): MarkdownEditorState {
  const [editor, setEditor] = useState<MarkdownEditor | null>(null);
  const editorRef = useRef<MarkdownEditor | null>(null);
  const carriedRef = useRef("");
  const theme = useAppTheme();
  const locale = useSyncExternalStore(subscribeLocale, getLocale, getLocale);

  useEffect(() => {
    if (!expanded) return;
    const host = area.current!;
    let gone = false;
    let creation: EditorCreation | null = null;
    let ready: MarkdownEditor | null = null;
    const onReady = (made: MarkdownEditor) => {
      if (gone) return;
      carriedRef.current = "";
      ready = editorRef.current = made;
      setEditor(made);
    };
    loadMarkdownEditor().then(
      (create) => {
        if (!gone)
          creation = create(host, creationOptions(sourceMode, locale, carriedRef.current), onReady);
      },
      () => {},
    );
    return () => {
      gone = true;
      if (ready) carriedRef.current = valueOf(ready);
      editorRef.current = null;
      setEditor(null);
      creation?.destroy();
    };
  }, [area, expanded, tabId, sourceMode, locale]);

  useEffect(() => {
    editor?.setTheme(promptEditorTheme(theme));
  }, [editor, theme]);

  return { editor, editorRef, carriedRef };
}
