import { describe, expect, it } from "vitest";
import { pasteForShell, wrapForShell } from "./wrapForShell";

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
});

describe("pasteForShell", () => {
  it.each([
    [
      "mode on: lines between the markers",
      "line-one\nline-two\n",
      true,
      S + "line-one\nline-two\n" + E,
    ],
    ["mode on: one line unchanged", "ls", true, "ls"],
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
    ["other control characters of the clipboard stay", "a\tb\x03", false, "a\tb\x03"],
  ])("%s", (_name, text, mode, expected) => {
    expect(pasteForShell(text, mode)).toBe(expected);
  });
});
