// Every paste into a field of the window (text boxes and areas, the prompt
// editor, any editable element) takes its text from the host's reader, which
// gives up on an owner that stalls, drips or floods, instead of the engine's
// own, which waits on the owner without limit while the whole page waits.
// The engine's paste, by key (Ctrl+V, Shift+Insert), from its context menu
// or by a middle click (the primary selection), is stopped before it reads;
// the text the host reads is then handed to the field as a paste: to a field
// with a paste handler of its own (the markdown editor) as a paste event
// carrying the text, to the others inserted at the caret as typed text,
// which their undo keeps and their input listeners see. An element marked
// data-own-paste (the terminal) reads its pastes itself.
import { readClipboard, readPrimary } from "./clipboard";

/** The field a paste aimed at `target` goes into, or null when it is not editable. */
function editableField(target: EventTarget | null): HTMLElement | null {
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
    return target.readOnly || target.disabled ? null : target;
  }
  if (!(target instanceof HTMLElement) || !target.isContentEditable) return null;
  let host = target;
  while (host.parentElement?.isContentEditable) host = host.parentElement;
  return host;
}

/** Hands `text` to the field as a paste at its caret; `at` is where the paste aimed. */
function handToField(field: HTMLElement, at: Element, text: string): void {
  if (!field.isConnected) return;
  if (!field.contains(document.activeElement)) field.focus();
  const data = new DataTransfer();
  data.setData("text/plain", text);
  const paste = new ClipboardEvent("paste", {
    bubbles: true,
    cancelable: true,
    clipboardData: data,
  });
  if (!(at.isConnected && field.contains(at) ? at : field).dispatchEvent(paste)) return;
  document.execCommand("insertText", false, text);
}

/**
 * Takes over the window's pastes (see above) until the returned function is
 * called.
 */
export function takeOverFieldPastes(win: Window): () => void {
  // Set from a middle button's release until the end of its task, in which
  // the engine pastes the primary selection.
  let middleRelease = false;
  const onMouseUp = (e: MouseEvent) => {
    if (e.button !== 1) return;
    middleRelease = true;
    win.setTimeout(() => (middleRelease = false), 0);
  };
  const onPaste = (e: ClipboardEvent) => {
    // A paste event of a script (ours, handing text over) reads nothing.
    if (!e.isTrusted) return;
    const target = e.target instanceof Element ? e.target : null;
    if (target?.closest("[data-own-paste]")) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const field = editableField(target);
    if (!field || !target) return;
    void (middleRelease ? readPrimary() : readClipboard()).then((text) => {
      if (text !== "") handToField(field, target, text);
    });
  };
  win.addEventListener("mouseup", onMouseUp, true);
  win.addEventListener("paste", onPaste, true);
  return () => {
    win.removeEventListener("mouseup", onMouseUp, true);
    win.removeEventListener("paste", onPaste, true);
  };
}
