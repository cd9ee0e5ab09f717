// Every front-end preference of the application shell: its store, hook,
// getter and setter. Other slices read and change preferences only here.
import {
  boolStore,
  numberStore,
  readStored,
  textStore,
  useStoreValue,
  writeStored,
  createPersistentStore,
} from "./persistentStore";
import { trimWhiteSpace } from "../lib/text";

export type AppTheme = "dark" | "light";
export type TerminalTheme = "follow" | "dark" | "light";

// ---- conversions ----------------------------------------------------------

function clampNumber(value: number, min: number, max: number, fallback: number, round: boolean) {
  if (!Number.isFinite(value)) return fallback;
  const v = round ? Math.round(value) : value;
  return Math.min(max, Math.max(min, v));
}

/** A finite value rounded and clamped to 8 .. 32; anything else gives 14. */
export function clampFontSize(value: number): number {
  return clampNumber(value, 8, 32, 14, true);
}

/** The prompt editor's tallest height: 80 % of the window's inner height. */
export function maxEditorHeight(): number {
  return Math.floor(0.8 * window.innerHeight);
}

/** Rounded and clamped to 60 .. maxEditorHeight (the upper bound wins); else 120. */
export function clampEditorHeight(value: number): number {
  return clampNumber(value, 60, maxEditorHeight(), 120, true);
}

export function clampSidebarSplit(value: number): number {
  return clampNumber(value, 0.15, 0.85, 0.6, false);
}

export function clampCmdFontSize(value: number): number {
  return clampNumber(value, 11, 20, 14, true);
}

export function clampScreensaverMinutes(value: number): number {
  return clampNumber(value, 0, 120, 5, true);
}

export function normalizeTerminalTheme(value: string | null): TerminalTheme {
  return value === "dark" || value === "light" ? value : "follow";
}

// ---- editor fonts -----------------------------------------------------------

export interface EditorFontChoice {
  key: string;
  label: string;
  stack: string;
}

export const editorFontChoices: readonly EditorFontChoice[] = [
  { key: "cascadia", label: "Cascadia Mono", stack: "'Cascadia Mono', Consolas, monospace" },
  {
    key: "jetbrains",
    label: "JetBrains Mono",
    stack: "'JetBrains Mono', 'Cascadia Mono', Consolas, monospace",
  },
  { key: "fira", label: "Fira Code", stack: "'Fira Code', 'Cascadia Mono', Consolas, monospace" },
  { key: "consolas", label: "Consolas", stack: "Consolas, 'Courier New', monospace" },
  { key: "courier", label: "Courier New", stack: "'Courier New', monospace" },
  { key: "menlo", label: "Menlo", stack: "Menlo, Monaco, Consolas, monospace" },
  { key: "monaco", label: "Monaco", stack: "Monaco, Menlo, Consolas, monospace" },
  { key: "monospace", label: "monospace", stack: "monospace" },
];

/** The key that stands for a stack the user typed. */
export const CUSTOM_FONT_CHOICE = "custom";

export const defaultEditorFontFamily = editorFontChoices[1].stack;

function normalizeStack(stack: string): string {
  return stack.toLowerCase().replace(/[\s'"]/g, "");
}

/** The choice whose stack equals the given one up to case, blanks and quotes; else "custom". */
export function fontChoiceForStack(stack: string): string {
  const wanted = normalizeStack(stack);
  return (
    editorFontChoices.find((c) => normalizeStack(c.stack) === wanted)?.key ?? CUSTOM_FONT_CHOICE
  );
}

// ---- the stores -------------------------------------------------------------

const terminalFontSize = numberStore("quarnel.fontSize", 14, clampFontSize);
const editorHeight = numberStore("quarnel.editorHeight", 120, clampEditorHeight);
const editorCollapsed = boolStore("quarnel.editorCollapsed", false);
const editorSubmit = boolStore("quarnel.editorSubmit", true);
const editorFontSize = numberStore("quarnel.editorFontSize", 16, clampFontSize);
const editorFontFamily = createPersistentStore(
  () => readStored("quarnel.editorFontFamily") || defaultEditorFontFamily,
  (value: string) => writeStored("quarnel.editorFontFamily", value),
);
const terminalTheme = textStore<TerminalTheme>("quarnel.terminalTheme", normalizeTerminalTheme);
const appTheme = textStore<AppTheme>("quarnel.theme", (s) => (s === "light" ? "light" : "dark"));
const sidebarSplit = numberStore("quarnel.sidebarSplit", 0.6, clampSidebarSplit);
const localLookup = boolStore("quarnel.localLookup", true);
const aiModelEnabled = boolStore("quarnel.aiModelEnabled", true);
const updatePopupEnabled = boolStore("quarnel.updatePopupEnabled", true);
const cmdFontSize = numberStore("quarnel.cmdFontSize", 14, clampCmdFontSize);
const rightClickPasteTerminal = boolStore("quarnel.rightClickPaste.terminal", false);
const rightClickPastePrompt = boolStore("quarnel.rightClickPaste.prompt", false);
const selectToCopyTerminal = boolStore("quarnel.selectToCopy.terminal", true);
const selectToCopyPrompt = boolStore("quarnel.selectToCopy.prompt", true);
const screensaverMinutes = numberStore("quarnel.screensaverMinutes", 5, clampScreensaverMinutes);

// ---- hooks, getters and setters ---------------------------------------------

export const useTerminalFontSize = () => useStoreValue(terminalFontSize);
export const getTerminalFontSize = () => terminalFontSize.get();
export const setTerminalFontSize = (value: number) => terminalFontSize.set(clampFontSize(value));

export const useEditorHeight = () => useStoreValue(editorHeight);
export const setEditorHeight = (value: number) => editorHeight.set(clampEditorHeight(value));

export const useEditorCollapsed = () => useStoreValue(editorCollapsed);
export const setEditorCollapsed = (value: boolean) => editorCollapsed.set(value);

export const useEditorSubmit = () => useStoreValue(editorSubmit);
export const setEditorSubmit = (value: boolean) => editorSubmit.set(value);

export const useEditorFontSize = () => useStoreValue(editorFontSize);
export const getEditorFontSize = () => editorFontSize.get();
export const setEditorFontSize = (value: number) => editorFontSize.set(clampFontSize(value));

export const useEditorFontFamily = () => useStoreValue(editorFontFamily);
/** Stores the stack trimmed; a blank stack stores the default one. */
export const setEditorFontFamily = (value: string) =>
  editorFontFamily.set(trimWhiteSpace(value) || defaultEditorFontFamily);

export const useTerminalTheme = () => useStoreValue(terminalTheme);
export const getTerminalTheme = () => terminalTheme.get();
export const setTerminalTheme = (value: TerminalTheme) => terminalTheme.set(value);

export const useAppTheme = () => useStoreValue(appTheme);
export const getAppTheme = () => appTheme.get();
export const setAppTheme = (value: AppTheme) => appTheme.set(value);

export const useSidebarSplit = () => useStoreValue(sidebarSplit);
export const setSidebarSplit = (value: number) => sidebarSplit.set(clampSidebarSplit(value));

export const useLocalLookup = () => useStoreValue(localLookup);
export const setLocalLookup = (value: boolean) => localLookup.set(value);

export const useAiModelEnabled = () => useStoreValue(aiModelEnabled);
export const setAiModelEnabled = (value: boolean) => aiModelEnabled.set(value);

export const useUpdatePopupEnabled = () => useStoreValue(updatePopupEnabled);
export const getUpdatePopupEnabled = () => updatePopupEnabled.get();
export const setUpdatePopupEnabled = (value: boolean) => updatePopupEnabled.set(value);

export const useCmdFontSize = () => useStoreValue(cmdFontSize);
export const getCmdFontSize = () => cmdFontSize.get();
export const setCmdFontSize = (value: number) => cmdFontSize.set(clampCmdFontSize(value));

export const useRightClickPasteTerminal = () => useStoreValue(rightClickPasteTerminal);
export const setRightClickPasteTerminal = (value: boolean) => rightClickPasteTerminal.set(value);

export const useRightClickPastePrompt = () => useStoreValue(rightClickPastePrompt);
export const setRightClickPastePrompt = (value: boolean) => rightClickPastePrompt.set(value);

export const useSelectToCopyTerminal = () => useStoreValue(selectToCopyTerminal);
export const setSelectToCopyTerminal = (value: boolean) => selectToCopyTerminal.set(value);

export const useSelectToCopyPrompt = () => useStoreValue(selectToCopyPrompt);
export const setSelectToCopyPrompt = (value: boolean) => selectToCopyPrompt.set(value);

export const useScreensaverMinutes = () => useStoreValue(screensaverMinutes);
export const setScreensaverMinutes = (value: number) =>
  screensaverMinutes.set(clampScreensaverMinutes(value));
