// The markdown editor as the prompt editor sees it: a handful of operations
// on one editor instance. The real editor (Vditor) lives in its own chunk,
// loaded on first use, so the window's first paint never waits for it.

export type MarkdownEditorTheme = "dark" | "classic";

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

let loading: Promise<CreateMarkdownEditor> | null = null;

/** Loads the editor's chunk once; a failed load is tried again on the next call. */
export function loadMarkdownEditor(): Promise<CreateMarkdownEditor> {
  loading ??= import("./vditorEditor").then(
    (m) => m.createVditorEditor,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
