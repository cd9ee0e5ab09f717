// The terminal emulator of one tab: xterm.js with the fit add-on, the
// Unicode 11 character widths, the WebGL renderer, the scroll bar shown
// while scrolled back (scrollbarVisibility.ts) and the cursor's blink after
// the desktop's settings (cursorBlink.ts). The view talks to it only
// through Emulator, so its tests can use a stand-in where no canvas exists.
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { Terminal, type ITheme } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { getLocale, translate } from "../i18n";
import { createLinkHandler } from "./linkHandler";
import type { TerminalLike } from "./terminalRegistry";
import { trimScrollAllocations } from "./scrollAllocations";
import { syncScrollbarOncePerFrame } from "./scrollbarSync";
import { showScrollbarWhileScrolledBack } from "./scrollbarVisibility";
import { attachWebglRenderer } from "./webglRenderer";
import { CursorBlinkTimer, desktopCursorBlink } from "./cursorBlink";
import { invoke } from "../host";

export interface Disposable {
  dispose(): void;
}

export interface Emulator {
  readonly term: TerminalLike;
  /** What the user types, as the emulator encodes it (Ctrl+C included). */
  onInput(listener: (text: string) => void): Disposable;
  onSelectionChange(listener: () => void): Disposable;
  /** Takes the payloads of one operating-system command (OSC) number. */
  onOsc(ident: number, handler: (payload: string) => void): Disposable;
  hasSelection(): boolean;
  /** Whether the remote program asked for mouse reports (its clicks are its own). */
  reportsMouse(): boolean;
  fontSize(): number;
  setFontSize(px: number): void;
  setTheme(theme: ITheme): void;
  /** Fits columns and rows to the container; may throw while it has no size. */
  fit(): void;
  dispose(): void;
}

export const TERMINAL_FONT_FAMILY = "'Cascadia Mono', 'JetBrains Mono', Consolas, Menlo, monospace";

export function createEmulator(container: HTMLElement, fontSize: number, theme: ITheme): Emulator {
  const term = new Terminal({
    cursorBlink: true,
    fontSize,
    fontFamily: TERMINAL_FONT_FAMILY,
    drawBoldTextInBrightColors: true,
    theme,
    linkHandler: createLinkHandler((url) => translate(getLocale(), "terminal.openLink", { url })),
    // The Unicode version switch below is in the emulator's proposed interface.
    allowProposedApi: true,
  });
  // Emoji and other wide characters take the cells that servers' C libraries
  // give them (the emulator's own tables are Unicode 6's, where most emoji
  // take one cell): otherwise readline, vim and tmux place the cursor wrong.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  term.open(container);
  try {
    fitAddon.fit();
  } catch {
    // no size yet: the size observer fits again
  }
  trimScrollAllocations(term);
  const stopScrollbarSync = syncScrollbarOncePerFrame(term);
  const stopScrolledBack = showScrollbarWhileScrolledBack(term, container);
  const releaseWebgl = attachWebglRenderer(term);
  const stopBlink = blinkAfterActivity(term);
  return {
    term,
    onInput: (listener) => term.onData(listener),
    onSelectionChange: (listener) => term.onSelectionChange(listener),
    onOsc: (ident, handler) =>
      term.parser.registerOscHandler(ident, (payload) => {
        handler(payload);
        return true;
      }),
    hasSelection: () => term.hasSelection(),
    reportsMouse: () => term.modes.mouseTrackingMode !== "none",
    fontSize: () => term.options.fontSize ?? fontSize,
    setFontSize: (px) => {
      term.options.fontSize = px;
    },
    setTheme: (next) => {
      term.options.theme = next;
    },
    fit: () => fitAddon.fit(),
    dispose: () => {
      stopBlink();
      stopScrollbarSync();
      stopScrolledBack();
      const canvases = [...(term.element?.querySelectorAll("canvas") ?? [])];
      term.dispose();
      releaseWebgl();
      // A canvas's pixels stay in the web process until it is collected;
      // with no size it has none.
      for (const canvas of canvases) {
        canvas.width = 0;
        canvas.height = 0;
      }
      collectGarbageSoon();
    },
  };
}

/**
 * How long after the last closed emulator, and after the user's last key,
 * click or scroll, the engine is asked to collect.
 */
export const COLLECT_AFTER_CLOSE_MS = 2000;
/** The user's input that puts a pending collection off. */
const INPUT_EVENTS = ["keydown", "pointerdown", "wheel"] as const;
let collectTimer: ReturnType<typeof setTimeout> | undefined;

/**
 * A closed tab's emulator, renderer, elements and prompt editor are garbage
 * that the web engine collects only as the page allocates again, so a page
 * left idle after closing tabs would keep megabytes a tab. Once the page has
 * let go of a closed tab, and no other has closed for a moment (a row of
 * closes is one collection), the host has the engine collect and drop its
 * caches. That holds the page for a fraction of a second, so it waits until
 * the user has stopped typing, clicking and scrolling for the same moment.
 */
function collectGarbageSoon(): void {
  if (collectTimer === undefined) {
    for (const type of INPUT_EVENTS) {
      window.addEventListener(type, putCollectionOff, { capture: true, passive: true });
    }
  }
  putCollectionOff();
}

function putCollectionOff(): void {
  if (collectTimer !== undefined) clearTimeout(collectTimer);
  collectTimer = setTimeout(collectGarbage, COLLECT_AFTER_CLOSE_MS);
}

function collectGarbage(): void {
  collectTimer = undefined;
  for (const type of INPUT_EVENTS) {
    window.removeEventListener(type, putCollectionOff, { capture: true });
  }
  void invoke("engine.collect_garbage").catch(() => {
    // a host without it leaves collecting to the engine
  });
}

/**
 * Blinks the cursor after each key, click and focus, for as long as the
 * desktop says (see CursorBlinkTimer), and never while the remote program
 * has hidden the cursor; gives the function that stops it. Output does not
 * restart the blink: a tab with steady output (tail -f, top) would blink for
 * good, a frame a blink, and the renderer blinks a hidden cursor too.
 */
function blinkAfterActivity(term: Terminal): () => void {
  const cursor = cursorBlinkSwitch(term);
  const blink = new CursorBlinkTimer((on) => cursor.set({ timed: on }));
  const shown = watchCursorShown(term, (on) => cursor.set({ shown: on }));
  const stopActivity = onUserActivity(term, () => blink.activity());
  void desktopCursorBlink().then((settings) => blink.configure(settings));
  return () => {
    blink.dispose();
    shown.dispose();
    stopActivity();
    cursor.release();
  };
}

/** The cursor blinks while both its timer and the remote program let it. */
function cursorBlinkSwitch(term: Terminal) {
  const state = { timed: true, shown: true, blinking: true };
  engineCaretBlinks(+1);
  return {
    set(change: { timed?: boolean; shown?: boolean }) {
      Object.assign(state, change);
      const on = state.timed && state.shown;
      if (on === state.blinking) return;
      state.blinking = on;
      term.options.cursorBlink = on;
      engineCaretBlinks(on ? +1 : -1);
    },
    /** For a closed emulator: it counts no more among the blinking. */
    release() {
      if (state.blinking) engineCaretBlinks(-1);
    },
  };
}

/** Calls `listener` at the user's keys, clicks and focus on the terminal. */
function onUserActivity(term: Terminal, listener: () => void): () => void {
  const keys = term.onData(listener);
  const { element, textarea } = term;
  element?.addEventListener("pointerdown", listener);
  textarea?.addEventListener("focus", listener);
  return () => {
    keys.dispose();
    element?.removeEventListener("pointerdown", listener);
    textarea?.removeEventListener("focus", listener);
  };
}

/** The private mode that shows or hides the cursor (DECTCEM). */
const SHOW_CURSOR_MODE = 25;

/**
 * Tells whether the remote program shows the cursor (`CSI ? 25 h` and
 * `CSI ? 25 l`; a soft or full reset shows it again), once per parsed
 * write that changed it. The emulator's own handlers still run.
 */
function watchCursorShown(term: Terminal, changed: (shown: boolean) => void): Disposable {
  let shown = true;
  let told = true;
  const mode = (on: boolean) => (params: (number | number[])[]) => {
    if (params.includes(SHOW_CURSOR_MODE)) shown = on;
    return false;
  };
  const reset = () => {
    shown = true;
    return false;
  };
  const subscriptions = [
    term.parser.registerCsiHandler({ prefix: "?", final: "h" }, mode(true)),
    term.parser.registerCsiHandler({ prefix: "?", final: "l" }, mode(false)),
    term.parser.registerCsiHandler({ intermediates: "!", final: "p" }, reset),
    term.parser.registerEscHandler({ final: "c" }, reset),
    term.onWriteParsed(() => {
      if (shown !== told) changed((told = shown));
    }),
  ];
  return { dispose: () => subscriptions.forEach((s) => s.dispose()) };
}

let blinkingCursors = 0;

/**
 * The web engine blinks the caret of the focused text field that takes the
 * terminal's keys for as long as it has the focus, a frame a blink (and a
 * frame at every refresh where the desktop has blinking off), though that
 * caret is never seen. The host makes it steady while no terminal cursor
 * blinks, and lets it follow the desktop again once one does.
 */
function engineCaretBlinks(change: 1 | -1): void {
  const before = blinkingCursors;
  blinkingCursors += change;
  if ((before === 0) === (blinkingCursors === 0)) return;
  void invoke("engine.caret_blink", { on: blinkingCursors > 0 }).catch(() => {
    // a host without it leaves the engine's caret as it is
  });
}
