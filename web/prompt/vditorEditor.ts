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

// Vditor loads its engine (Lute) with a script element of this id and takes
// an element of that id as "already loaded".
const LUTE_URL = "/vditor/dist/js/lute/lute.min.js";
const LUTE_SCRIPT_ID = "vditorLuteScript";

let luteLoad: Promise<void> | null = null;

/** Loads the engine once per page; Vditor then finds it loaded. A failed load is retried. */
function loadLute(): Promise<void> {
  luteLoad ??= new Promise<void>((resolve, reject) => {
    if (document.getElementById(LUTE_SCRIPT_ID)) return resolve();
    const script = document.createElement("script");
    script.src = LUTE_URL;
    script.onload = () => {
      script.id = LUTE_SCRIPT_ID;
      resolve();
    };
    script.onerror = () => {
      script.remove();
      luteLoad = null;
      reject(new Error(`cannot load ${LUTE_URL}`));
    };
    document.head.appendChild(script);
  });
  return luteLoad;
}

export function preloadVditor(): void {
  loadLute().catch(() => {});
}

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

function makeVditor(
  host: HTMLElement,
  options: MarkdownEditorOptions,
  onReady: (editor: MarkdownEditor) => void,
  isDestroyed: () => boolean,
): Vditor {
  // Vditor calls `after` from a promise, so `vditor` is assigned by then.
  const vditor: Vditor = new Vditor(
    host,
    vditorOptions(options, () => {
      // Destroyed before its files arrived: Vditor cannot be stopped earlier.
      if (isDestroyed()) destroyQuietly(vditor);
      else onReady(asMarkdownEditor(vditor));
    }),
  );
  return vditor;
}

export const createVditorEditor: CreateMarkdownEditor = (host, options, onReady) => {
  let destroyed = false;
  let vditor: Vditor | null = null;
  // Made once the engine is in; if it cannot load, Vditor's own load fails the same way.
  const make = () => {
    if (!destroyed) vditor = makeVditor(host, options, onReady, () => destroyed);
  };
  loadLute().then(make, make);
  const creation: EditorCreation = {
    destroy() {
      if (destroyed) return;
      destroyed = true;
      if (vditor) destroyQuietly(vditor);
    },
  };
  return creation;
};
