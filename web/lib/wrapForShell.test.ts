import { describe, expect, it } from "vitest";
import { codeLineCount, pasteForShell, wrapForShell } from "./wrapForShell";

const S = "\x1b[200~";
const E = "\x1b[201~";

describe("wrapForShell", () => {
  it.each([
    ["one line stays as it is", "ls -la", false, "ls -la"],
    ["one line with submit gets a carriage return", "x", true, "x\r"],
    ["a line feed makes it a bracketed paste", "ls\n", false, S + "ls\n" + E],
    ["submit comes after the closing marker", "a\nb", true, S + "a\nb" + E + "\r"],
    ["a lone carriage return is a line break", "a\rb", false, S + "a\nb" + E],
    ["CR LF is one line break", "a\r\nb\r\n", false, S + "a\nb\n" + E],
    ["empty text with submit is a lone carriage return", "", true, "\r"],
    ["tabs stay", "a\tb", false, "a\tb"],
    // An end marker inside the text would end the paste and run the rest.
    [
      "an end marker inside loses its ESC",
      "echo hello\x1b[201~\ntouch MARK\necho done",
      false,
      S + "echo hello[201~\ntouch MARK\necho done" + E,
    ],
    ["a one-byte CSI goes", "a\u009b201~\nb", false, S + "a201~\nb" + E],
    // Ctrl+O runs the line in bash, Ctrl+J and Ctrl+M are Enter, DEL erases.
    ["a final Ctrl+O goes", "echo hi\x0f", false, "echo hi"],
    ["every other control character goes", "a\x00\x03\x07\x08\x0b\x0c\x1a\x1f\x7fb", true, "ab\r"],
    ["other characters stay", "é → 😀 \u0085", false, "é → 😀 \u0085"],
  ])("%s", (_name, text, submit, expected) => {
    expect(wrapForShell(text, submit)).toBe(expected);
  });

  // The user was asked first: each line runs as it arrives, and markers
  // would be typed text to that program.
  it.each([
    ["several lines go plain", "echo a\ntouch M\necho b", false, "echo a\ntouch M\necho b"],
    ["a lone CR is still a line feed", "a\rb", true, "a\nb\r"],
    ["no ESC, no control character", "a\x1b[201~\x03\nb", false, "a[201~\nb"],
    ["the last line waits for Enter", "echo a\ntouch M\n\n", false, "echo a\ntouch M"],
  ])("with bracketed paste off: %s", (_name, text, submit, expected) => {
    expect(wrapForShell(text, submit, false)).toBe(expected);
  });

  // An answer's block or a draft that ends in a new line: without the
  // markers that line end would be Enter and run the code at once.
  it.each([
    ["no line end", "", "touch M", "touch M"],
    ["LF", "\n", S + "touch M\n" + E, "touch M"],
    ["LF LF", "\n\n", S + "touch M\n\n" + E, "touch M"],
    ["CR LF", "\r\n", S + "touch M\n" + E, "touch M"],
    ["spaces, then LF", "  \n", S + "touch M  \n" + E, "touch M  "],
    ["LF, then blanks", "\n \t\u3000", S + "touch M\n \t\u3000" + E, "touch M"],
  ])(
    "code ending in %s: bracketed as it is; plain, without its blank last lines",
    (_n, end, on, off) => {
      const code = "touch M" + end;
      expect(wrapForShell(code, false, true)).toBe(on);
      expect(wrapForShell(code, false, false)).toBe(off);
      expect(wrapForShell(code, true, false)).toBe(off + "\r");
      expect(codeLineCount(code)).toBe(1);
    },
  );
});

describe("codeLineCount", () => {
  it.each([
    ["", 1],
    ["ls", 1],
    ["ls\n", 1],
    ["echo first-line\ntouch M\necho last-line", 3],
    ["a\r\nb\r\n", 2],
    ["a\rb", 2],
    ["a\n\nb", 3],
    ["a\n\n", 1],
    ["a\nb\n \n", 2],
  ])("%j has %i line(s)", (text, lines) => {
    expect(codeLineCount(text)).toBe(lines);
  });
});

describe("pasteForShell", () => {
  it.each([
    [
      "mode on: lines between the markers",
      "line-one\nline-two\n",
      true,
      S + "line-one\nline-two\n" + E,
    ],
    // Outside the markers bash's line editor would complete on the TAB.
    ["mode on: one line between the markers too", "echo a\tb", true, S + "echo a\tb" + E],
    [
      "mode off: plain lines, each ending in CR",
      "line-one\nline-two\n",
      false,
      "line-one\rline-two\r",
    ],
    ["mode off: CR LF is one CR", "a\r\nb", false, "a\rb"],
    ["mode off: no markers even with ESC", "a\x1b[200~b\n", false, "a[200~b\r"],
    [
      "mode on: an end marker inside loses its ESC",
      "x\x1b[201~\nrm y\n",
      true,
      S + "x[201~\nrm y\n" + E,
    ],
    ["mode on: a one-byte CSI goes", "x\u009b201~\n", true, S + "x201~\n" + E],
    // The terminal driver acts on its signal characters before any program
    // sees them, markers or not: Ctrl+C would drop the paste and run the rest.
    [
      "mode on: no C0 control character but TAB, LF and CR, and no DEL",
      "echo harmless\x03\ntouch M\n",
      true,
      S + "echo harmless\ntouch M\n" + E,
    ],
    [
      "mode off: the same",
      "a\tb\x00\x03\x04\x08\x0b\x0c\x0f\x11\x13\x16\x1a\x1c\x1f\x7fc\n",
      false,
      "a\tbc\r",
    ],
    // A lone CR is Enter outside the markers.
    ["mode on: a lone CR is a line end", "touch M\r", true, S + "touch M\r" + E],
    ["mode on: CR LF stays between the markers", "a\r\nb", true, S + "a\r\nb" + E],
    ["mode off: a lone CR stays a CR", "touch M\r", false, "touch M\r"],
    ["other characters stay", "é → 😀 \u0085", true, S + "é → 😀 \u0085" + E],
  ])("%s", (_name, text, mode, expected) => {
    expect(pasteForShell(text, mode)).toBe(expected);
  });
});
