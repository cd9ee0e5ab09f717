// Bracketed paste: text holding a line feed is marked as pasted, so the
// shell takes it as one block instead of running each line as it arrives.

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/** A carriage return alone does not count as a line break; `submit` appends one. */
export function wrapForShell(text: string, submit: boolean): string {
  const body = text.includes("\n") ? PASTE_START + text + PASTE_END : text;
  return submit ? body + "\r" : body;
}
