import { describe, expect, it } from "vitest";
import { wrapForShell } from "./wrapForShell";

const S = "\x1b[200~";
const E = "\x1b[201~";

describe("wrapForShell", () => {
  it.each([
    ["one line stays as it is", "ls -la", false, "ls -la"],
    ["one line with submit gets a carriage return", "x", true, "x\r"],
    ["a line feed makes it a bracketed paste", "ls\n", false, S + "ls\n" + E],
    ["submit comes after the closing marker", "a\nb", true, S + "a\nb" + E + "\r"],
    ["a carriage return alone is not a line break", "a\rb", false, "a\rb"],
    ["empty text with submit is a lone carriage return", "", true, "\r"],
  ])("%s", (_name, text, submit, expected) => {
    expect(wrapForShell(text, submit)).toBe(expected);
  });
});
