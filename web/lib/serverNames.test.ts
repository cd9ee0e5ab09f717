import { describe, expect, it } from "vitest";
import {
  bytesOfText,
  pathArgs,
  percentDecoded,
  shownName,
  textOfBytes,
  typedName,
} from "./serverNames";

const bytes = (s: string) => [...s].map((c) => c.charCodeAt(0));
const utf8 = (s: string) => [...new TextEncoder().encode(s)];
const BS = "\\";

describe("server names", () => {
  it.each([
    ["Latin-1", bytes("caf\xe9"), "caf\\xE9"],
    ["Latin-1 twice", bytes("r\xe9sum\xe9.txt"), "r\\xE9sum\\xE9.txt"],
    ["GBK", [0xd6, 0xd0, 0xce, 0xc4, ...bytes(".txt")], "\\xD6\\xD0\\xCE\\xC4.txt"],
    ["an encoded surrogate", [0xed, 0xb3, 0xa9], "\\xED\\xB3\\xA9"],
    ["a sequence cut short", [0xe4, 0xb8], "\\xE4\\xB8"],
    ["an overlong form", [0xc0, 0xaf], "\\xC0\\xAF"],
    ["UTF-8", utf8("中文/é😀"), "中文/é😀"],
    ["a real U+FFFD", utf8("d\ufffdj\ufffd.txt"), "d\ufffdj\ufffd.txt"],
    ["a backslash of its own", utf8("back\\slash \\x41 \\xZZ"), "back\\slash \\x41 \\xZZ"],
    ["text that reads like an escape", utf8("a\\xE9 b\\\\xe9"), "a\\\\xE9 b\\\\\\\\xe9"],
    ["a backslash before a byte", [...utf8("a\\"), 0xe9], "a\\\\\\xE9"],
  ])("%s shows as %j and reads back", (_, raw, shown) => {
    const text = textOfBytes(raw);
    expect(shownName(text)).toBe(shown);
    expect([...bytesOfText(text)]).toEqual(raw);
    expect([...bytesOfText(typedName(shown))]).toEqual(raw);
  });

  it("keeps every byte string apart and exact, through what is shown too", () => {
    // Bytes drawn from what makes names hard: backslashes, "x" and hex
    // digits, lead and continuation bytes, the first byte of "é" and "中".
    const alphabet = [...utf8("\\x9aE/"), 0x80, 0xa9, 0xbf, 0xc3, 0xe4, 0xed, 0xf0, 0xff];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    const seen = new Map<string, string>();
    for (let n = 0; n < 2000; n++) {
      const raw = Array.from({ length: next() % 9 }, () => alphabet[next() % alphabet.length]!);
      const key = raw.join(",");
      const text = textOfBytes(raw);
      expect([...bytesOfText(text)], key).toEqual(raw);
      expect(typedName(shownName(text)), key).toBe(text);
      const before = seen.get(text);
      if (before !== undefined) expect(before, "two byte strings, one text").toBe(key);
      seen.set(text, key);
    }
  });

  it("reads a typed escape in either case, and only bytes from 0x80 up", () => {
    expect([...bytesOfText(typedName("caf\\xe9"))]).toEqual(bytes("caf\xe9"));
    expect(typedName("\\x41\\x7F")).toBe("\\x41\\x7F");
    expect(typedName("\\xC3\\xA9")).toBe("é");
    expect(typedName(`${BS}${BS}xE9`)).toBe("\\xE9");
  });

  it.each([
    ["/home/ann/my%20dir", "/home/ann/my dir"],
    ["/%E4%B8%AD%e6%96%87", "/中文"],
    ["/caf%E9", textOfBytes(bytes("/caf\xe9"))],
    ["/bad%E4%B8", textOfBytes([...bytes("/bad"), 0xe4, 0xb8])],
    ["/é%25", "/é%"],
    ["/bad%zz", null],
    ["/bad%4", null],
  ])("percent-decodes %j", (encoded, want) => expect(percentDecoded(encoded)).toBe(want));

  it("sends a path's bytes only when it is not UTF-8", () => {
    expect(pathArgs("path", "/d\ufffdj")).toEqual({ path: "/d\ufffdj" });
    expect(pathArgs("remoteDir", textOfBytes(bytes("/caf\xe9")))).toEqual({
      remoteDir: "/caf\\xE9",
      remoteDirBytes: bytes("/caf\xe9"),
    });
  });
});
