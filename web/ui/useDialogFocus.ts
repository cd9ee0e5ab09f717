// How every dialog holds the keyboard's focus. On opening it takes the focus
// (its first field, else its first button); while a modal is open, Tab and
// Shift+Tab cycle inside it and the focus cannot move behind it, so no key
// reaches the terminal or the lists under its backdrop; on closing the focus
// goes back to what had it before, or, when that is gone, to the fallback
// the frame sets (its active terminal). A panel that leaves the window usable
// (modal false) cycles Tab only while the focus is inside it.
import { useId, useLayoutEffect, useRef, useState, type RefObject } from "react";

export interface DialogFocusOptions {
  /** Focused on opening in place of the first field or button. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** False for a panel without a backdrop: the rest of the window stays reachable. */
  modal?: boolean;
  /** False leaves the focus where it is when the dialog opens. */
  takeFocus?: boolean;
  /** The heading's id when the dialog has a fixed one; else one is made. */
  labelId?: string;
}

export interface DialogFocus<T extends HTMLElement> {
  /** The id to give the dialog's heading. */
  titleId: string;
  /** To spread on the dialog's box (the element with the dialog role). */
  dialogProps: { ref: RefObject<T | null>; "aria-labelledby": string };
}

interface OpenDialog {
  node: HTMLElement;
  modal: boolean;
  /** The last element inside it that had the focus. */
  lastFocused: HTMLElement | null;
}

/** The open dialogs in the order they opened. */
const openDialogs: OpenDialog[] = [];
let fallbackFocus: (() => void) | null = null;

/** What takes the focus when a dialog closes and its opener is gone (the frame's active terminal). */
export function setDialogFallbackFocus(focus: (() => void) | null): void {
  fallbackFocus = focus;
}

/**
 * Gives the focus back to `el` when it is still on the page and can take it,
 * else to the fallback (the frame's active terminal).
 */
export function returnFocus(el: HTMLElement | null): void {
  if (el && el !== document.body && el.isConnected) {
    el.focus();
    if (document.activeElement === el) return;
  }
  fallbackFocus?.();
}

/** Whether a modal dialog is open (it holds the keyboard). */
export function isModalOpen(): boolean {
  return topModal() !== undefined;
}

const FOCUSABLE =
  'a[href], button, input, select, textarea, [tabindex], [contenteditable=""], [contenteditable="true"]';

/** The elements of `root` that Tab stops at, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      !(el instanceof HTMLInputElement && el.type === "hidden") &&
      el.closest("[hidden], [inert]") === null,
  );
}

const FIELD = "input, select, textarea";

/** The dialog's first field, else its first button, else its first stop (a link), else the box. */
function firstTarget(root: HTMLElement): HTMLElement {
  const stops = tabStops(root);
  return (
    stops.find((el) => el.matches(FIELD)) ??
    stops.find((el) => el.matches("button")) ??
    stops[0] ??
    root
  );
}

function focusBox(root: HTMLElement, el: HTMLElement): void {
  if (el === root && root.tabIndex < 0 && !root.hasAttribute("tabindex")) {
    root.setAttribute("tabindex", "-1");
  }
  el.focus();
}

function topModal(): OpenDialog | undefined {
  for (let i = openDialogs.length - 1; i >= 0; i--) {
    if (openDialogs[i]!.modal) return openDialogs[i];
  }
  return undefined;
}

/** The open dialog holding `target`, the latest opened first. */
function dialogHolding(target: Node | null): OpenDialog | undefined {
  if (!target) return undefined;
  for (let i = openDialogs.length - 1; i >= 0; i--) {
    if (openDialogs[i]!.node.contains(target)) return openDialogs[i];
  }
  return undefined;
}

/** Tab or Shift+Tab. With Shift held the web view reports the key as "Unidentified" (X's ISO_Left_Tab), so its code tells it. */
export const isTabKey = (e: { key: string; code: string }) => e.key === "Tab" || e.code === "Tab";

function onKeyDown(e: KeyboardEvent): void {
  if (!isTabKey(e) || e.ctrlKey || e.altKey || e.metaKey) return;
  const active = document.activeElement;
  const dialog = dialogHolding(active) ?? topModal();
  if (!dialog) return;
  e.preventDefault();
  const stops = tabStops(dialog.node);
  if (stops.length === 0) {
    focusBox(dialog.node, dialog.node);
    return;
  }
  const at = stops.indexOf(active as HTMLElement);
  const next = e.shiftKey
    ? stops[at <= 0 ? stops.length - 1 : at - 1]!
    : stops[at < 0 || at === stops.length - 1 ? 0 : at + 1]!;
  next.focus();
}

/** Keeps the focus inside the top modal; a panel (non-modal) may take it too. */
function onFocusIn(e: FocusEvent): void {
  const target = e.target as Node | null;
  const holder = dialogHolding(target);
  const modal = topModal();
  if (holder && (holder === modal || !holder.modal)) {
    holder.lastFocused = target as HTMLElement;
    return;
  }
  if (!modal) return;
  const back = modal.lastFocused;
  if (back && back.isConnected && modal.node.contains(back)) back.focus();
  else focusBox(modal.node, firstTarget(modal.node));
}

function register(dialog: OpenDialog): void {
  if (openDialogs.length === 0) {
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn, true);
  }
  openDialogs.push(dialog);
}

function unregister(dialog: OpenDialog): void {
  const at = openDialogs.indexOf(dialog);
  if (at >= 0) openDialogs.splice(at, 1);
  if (openDialogs.length === 0) {
    document.removeEventListener("keydown", onKeyDown, true);
    document.removeEventListener("focusin", onFocusIn, true);
  }
}

/** The focus handling and the labelling of one dialog, from its opening to its closing. */
export function useDialogFocus<T extends HTMLElement = HTMLDivElement>(
  options: DialogFocusOptions = {},
): DialogFocus<T> {
  const { modal = true, takeFocus = true } = options;
  const madeId = useId();
  const titleId = options.labelId ?? madeId;
  const ref = useRef<T>(null);
  const initialFocus = useRef(options.initialFocus);
  initialFocus.current = options.initialFocus;
  // Read while the dialog first renders, before any of its fields takes the
  // focus: the element to give it back to.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);

  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return;
    const dialog: OpenDialog = { node, modal, lastFocused: null };
    register(dialog);
    if (takeFocus && !node.contains(document.activeElement)) {
      focusBox(node, initialFocus.current?.current ?? firstTarget(node));
    }
    if (node.contains(document.activeElement)) {
      dialog.lastFocused = document.activeElement as HTMLElement;
    }
    return () => {
      unregister(dialog);
      // Only a focus the dialog took with it is given back; one the user
      // moved elsewhere (beside a panel) stays.
      const active = document.activeElement;
      const lost = !active || active === document.body || node.contains(active);
      if (lost) returnFocus(opener);
    };
  }, [modal, takeFocus, opener]);

  return { titleId, dialogProps: { ref, "aria-labelledby": titleId } };
}
