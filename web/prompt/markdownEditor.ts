// The markdown editor as the prompt editor sees it: a handful of operations
// on one editor instance. The real editor (Vditor) lives in its own chunk,
// loaded on first use, so the window's first paint never waits for it.

export type MarkdownEditorTheme = "dark" | "classic";

/** The editor's interface language for the page's locale. */
export function editorLang(locale: string): MarkdownEditorOptions["lang"] {
  return locale === "zh" ? "zh_CN" : "en_US";
}

export interface MarkdownEditorOptions {
  /** "sv": source with the marks visible; "ir": instant rendering. */
  mode: "sv" | "ir";
  theme: MarkdownEditorTheme;
  lang: "zh_CN" | "en_US";
  placeholder: string;
  value: string;
}

/** An editor that has reported itself ready. */
export interface MarkdownEditor {
  getValue(): string;
  setValue(text: string): void;
  /** Inserts at the caret. */
  insertValue(text: string): void;
  focus(): void;
  setTheme(theme: MarkdownEditorTheme): void;
  /** Shows or hides the outline beside the text (instant-rendering mode). */
  showOutline(show: boolean): void;
}

/** An editor being made: it can be destroyed before it is ready. */
export interface EditorCreation {
  /** Destroys the editor; errors are ignored. */
  destroy(): void;
}

export type CreateMarkdownEditor = (
  host: HTMLElement,
  options: MarkdownEditorOptions,
  onReady: (editor: MarkdownEditor) => void,
) => EditorCreation;

type EditorModule = typeof import("./vditorEditor");

let loading: Promise<EditorModule> | null = null;

function loadModule(): Promise<EditorModule> {
  loading ??= import("./vditorEditor").then(
    (m) => m,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** Loads the editor's chunk once; a failed load is tried again on the next call. */
export function loadMarkdownEditor(): Promise<CreateMarkdownEditor> {
  return loadModule().then((m) => m.createVditorEditor);
}

/**
 * Loads the chunk, the editor's engine and its language ahead of the first editor. The
 * engine is a large script whose evaluation holds the page's thread for a
 * moment: done once after the first paint, it does not stall a terminal
 * that is already at work when its first editor is made.
 */
export function preloadMarkdownEditor(locale: string): void {
  loadModule().then(
    (m) => m.preloadVditor(editorLang(locale)),
    () => {},
  );
}
