// The one place that knows Vditor: creates an instance with the prompt
// editor's fixed options and exposes it as a MarkdownEditor. Its run-time
// files (the Lute engine, language, icons, styles) come from "/vditor",
// served from the embedded assets (vditor-files.json lists those shipped).
import Vditor from "vditor";
import "vditor/dist/index.css";
import type {
  CreateMarkdownEditor,
  EditorCreation,
  MarkdownEditor,
  MarkdownEditorOptions,
} from "./markdownEditor";

type EditorLang = MarkdownEditorOptions["lang"];
type EditorTheme = MarkdownEditorOptions["theme"];

/**
 * The styles of what instant rendering draws (the content theme and the
 * code highlighting) for each editor theme: the light ones would draw white
 * blocks on the dark theme.
 */
const renderedStyles: Record<EditorTheme, { content: string; code: string }> = {
  dark: { content: "dark", code: "github-dark" },
  classic: { content: "light", code: "github" },
};

const CDN = "/vditor";

// Vditor loads its engine (Lute) and its language file with script elements
// of fixed ids, and takes an element of such an id as already loaded.
const loads = new Map<string, Promise<void>>();

/** Loads a script once per page under Vditor's id for it; a failed load is tried again later. */
function loadScriptOnce(url: string, id: string): Promise<void> {
  let load = loads.get(id);
  if (load) return load;
  load = new Promise<void>((resolve, reject) => {
    if (document.getElementById(id)) return resolve();
    const script = document.createElement("script");
    script.src = url;
    script.onload = () => {
      script.id = id;
      resolve();
    };
    script.onerror = () => {
      script.remove();
      loads.delete(id);
      reject(new Error(`cannot load ${url}`));
    };
    document.head.appendChild(script);
  });
  loads.set(id, load);
  return load;
}

const loadLute = () => loadScriptOnce(`${CDN}/dist/js/lute/lute.min.js`, "vditorLuteScript");
const loadLanguage = (lang: EditorLang) =>
  loadScriptOnce(`${CDN}/dist/js/i18n/${lang}.js`, `vditorI18nScript${lang}`);

// The icon set adds its SVG symbols to the page once and for all. Vditor
// would load it with a synchronous request for every editor it makes (and
// drop its script when one is destroyed), holding the page's thread while
// the host is busy delivering terminal output; so it is loaded here, once,
// without blocking, and Vditor is told to load none.
const loadIcons = () => loadScriptOnce(`${CDN}/dist/js/icons/ant.js`, "quarnelVditorIcons");

/** Loads the engine, a language and the icons ahead of the first editor. */
export function preloadVditor(lang: EditorLang): void {
  loadLute()
    .then(() => Promise.all([loadLanguage(lang), loadIcons()]))
    .catch(() => {});
}

function vditorOptions(options: MarkdownEditorOptions, after: () => void): IOptions {
  return {
    mode: options.mode,
    cdn: CDN,
    theme: options.theme,
    icon: "" as IOptions["icon"],
    toolbar: [],
    cache: { enable: false },
    height: "100%",
    lang: options.lang,
    placeholder: options.placeholder,
    outline: { enable: false, position: "left" },
    preview: {
      maxWidth: 100000,
      mode: "editor",
      render: { media: { enable: false } },
      theme: { current: renderedStyles[options.theme].content },
      hljs: { style: renderedStyles[options.theme].code },
    },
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

/**
 * The markup that shows `text` as it is: outside source mode Vditor inserts
 * what it is given as markup, so a tag in a pasted or inserted text would
 * become an element of the page, its handlers run.
 */
function shownAsIs(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function asMarkdownEditor(vditor: Vditor): MarkdownEditor {
  return {
    getValue: () => textOf(vditor),
    setValue: (text) => vditor.setValue(text),
    insertValue: (text) =>
      vditor.insertValue(vditor.getCurrentMode() === "sv" ? text : shownAsIs(text)),
    focus: () => vditor.focus(),
    setTheme: (theme) =>
      vditor.setTheme(theme, renderedStyles[theme].content, renderedStyles[theme].code),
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
  // Made once the engine and the language are in, so Vditor starts at once;
  // if they cannot load, Vditor's own loads fail the same way.
  const make = () => {
    if (!destroyed) vditor = makeVditor(host, options, onReady, () => destroyed);
  };
  Promise.all([loadLute(), loadLanguage(options.lang), loadIcons()]).then(make, make);
  const creation: EditorCreation = {
    destroy() {
      if (destroyed) return;
      destroyed = true;
      if (vditor) destroyQuietly(vditor);
    },
  };
  return creation;
};
