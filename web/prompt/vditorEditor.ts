// The one place that knows Vditor: creates an instance with the prompt
// editor's fixed options and exposes it as a MarkdownEditor. Its run-time
// files (the Lute engine, language, icons, styles) come from "/vditor",
// served from the embedded assets (see vditorFiles.ts for the list).
import Vditor from "vditor";
import "vditor/dist/index.css";
import type {
  CreateMarkdownEditor,
  EditorCreation,
  MarkdownEditor,
  MarkdownEditorOptions,
} from "./markdownEditor";

function vditorOptions(options: MarkdownEditorOptions, after: () => void): IOptions {
  return {
    mode: options.mode,
    cdn: "/vditor",
    theme: options.theme,
    toolbar: [],
    cache: { enable: false },
    height: "100%",
    lang: options.lang,
    placeholder: options.placeholder,
    outline: { enable: false, position: "left" },
    preview: { maxWidth: 100000, mode: "editor", render: { media: { enable: false } } },
    value: options.value,
    after,
  };
}

/**
 * Vditor's markdown always ends with a line feed that is not in the editor
 * (in source mode it appends one to the text area's value); without it, a
 * one-line text stays one line and is sent as typed.
 */
function textOf(vditor: Vditor): string {
  return vditor.getValue().replace(/\n$/, "");
}

function asMarkdownEditor(vditor: Vditor): MarkdownEditor {
  return {
    getValue: () => textOf(vditor),
    setValue: (text) => vditor.setValue(text),
    insertValue: (text) => vditor.insertValue(text),
    focus: () => vditor.focus(),
    setTheme: (theme) => vditor.setTheme(theme),
    showOutline: (show) => vditor.vditor.outline.toggle(vditor.vditor, show),
  };
}

function destroyQuietly(vditor: Vditor): void {
  try {
    vditor.destroy();
  } catch {
    // half-built or already gone: nothing more to undo
  }
}

export const createVditorEditor: CreateMarkdownEditor = (host, options, onReady) => {
  let destroyed = false;
  // Vditor calls `after` from a promise, so `vditor` is assigned by then.
  const vditor: Vditor = new Vditor(
    host,
    vditorOptions(options, () => {
      // Destroyed before its files arrived: Vditor cannot be stopped earlier.
      if (destroyed) destroyQuietly(vditor);
      else onReady(asMarkdownEditor(vditor));
    }),
  );
  const creation: EditorCreation = {
    destroy() {
      if (destroyed) return;
      destroyed = true;
      destroyQuietly(vditor);
    },
  };
  return creation;
};
