// Text written into a remote shell as if pasted. Code that the program sends
// on the user's behalf (an answer's code block, a reference example, the
// prompt editor's draft) is marked as pasted when it holds a line feed, so
// the shell takes it as one block instead of running each line as it
// arrives. No such text may act on the shell by itself: an ESC or a one-byte
// CSI could end the paste early (ESC "[201~") and let the rest run, and a
// control character is a line-editor command (Ctrl+O runs the line, Ctrl+M
// is Enter). The terminal's own paste follows the remote program's paste
// mode, as terminals do, and cannot run itself either: the terminal driver
// acts on its signal characters (Ctrl+C, Ctrl+Z, Ctrl+\) before any program
// reads them, markers or not, and a line end outside the markers is Enter.

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/** Every C0 control character but TAB, LF and CR, DEL and the one-byte CSI. */
// eslint-disable-next-line no-control-regex
const pasteControls = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f\x9b]/g;
/** Every C0 control character but TAB and LF, DEL and the one-byte CSI. */
// eslint-disable-next-line no-control-regex
const controls = /[\x00-\x08\x0b-\x1f\x7f\x9b]/g;
const carriageReturn = /\r\n?/g;

/**
 * Code as the program may type it for the user: CR LF and a lone CR become
 * LF, and no control character is left but TAB and LF, so it waits at the
 * prompt until the user presses Enter.
 */
function codeForShell(text: string): string {
  return text.replace(carriageReturn, "\n").replace(controls, "");
}

const whiteSpace = /\p{White_Space}/u;

/**
 * Code without its blank lines at the end, and without the line end before
 * them: typed into a program that runs each line as it arrives, that line
 * end would be Enter. Blanks ending the last line stay.
 */
function withoutBlankLinesAtEnd(code: string): string {
  let end = code.length;
  while (end > 0 && whiteSpace.test(code[end - 1]!)) end--;
  const lineEnd = code.indexOf("\n", end);
  return lineEnd < 0 ? code : code.slice(0, lineEnd);
}

/**
 * Code as it reaches the program: cleaned by codeForShell, and for a program
 * with bracketed paste off without the blank lines at its end.
 */
function codeFor(text: string, bracketedPasteMode: boolean): string {
  const code = codeForShell(text);
  return bracketedPasteMode ? code : withoutBlankLinesAtEnd(code);
}

/**
 * Code sent on the user's behalf: cleaned by codeForShell, between the
 * bracketed-paste markers when it holds a line feed; `submit` appends a
 * carriage return after everything. To a program with bracketed paste off
 * (`bracketedPasteMode` false; for several lines the user was asked first)
 * the code goes without the markers, which that program would take as
 * typed text, and without blank lines at its end, so that its last line
 * waits for Enter.
 */
export function wrapForShell(text: string, submit: boolean, bracketedPasteMode = true): string {
  const code = codeFor(text, bracketedPasteMode);
  const bracket = bracketedPasteMode && code.includes("\n");
  const body = bracket ? PASTE_START + code + PASTE_END : code;
  return submit ? body + "\r" : body;
}

/**
 * The terminal's paste of the clipboard's text (or the primary selection),
 * without any control character but TAB, LF and CR: ESC and the one-byte
 * CSI (the starts of every control sequence, the paste markers among them),
 * the terminal driver's signal characters and DEL. While the remote program
 * has bracketed paste on (DEC private mode 2004), every paste goes between
 * the markers, one line too: outside them the program's line editor would
 * act on a TAB (completion) as on a typed key. With the mode off the program
 * would take the markers as data, so the text goes plain, with each line end
 * a carriage return, as the emulator's own paste sends it.
 */
export function pasteForShell(text: string, bracketedPasteMode: boolean): string {
  const clean = text.replace(pasteControls, "");
  if (!bracketedPasteMode) return clean.replace(/\r?\n/g, "\r");
  return PASTE_START + clean + PASTE_END;
}

/**
 * How many lines of `text` a shell would run one by one without bracketed
 * paste: the lines of what wrapForShell sends to such a program.
 */
export function codeLineCount(text: string): number {
  return codeFor(text, false).split("\n").length;
}
