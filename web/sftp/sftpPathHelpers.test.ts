import { afterEach, describe, expect, it, vi } from "vitest";
import { formatSize, formatTime, joinPath, parentPath, saveName } from "./sftpPathHelpers";

describe("parentPath", () => {
  it.each([
    ["/home/user", "/home"],
    ["/home/user/", "/home"],
    ["/home/user///", "/home"],
    ["/home", "/"],
    ["/", "/"],
    ["docs", "/"],
    ["a/b", "a"],
    ["", "/"],
  ])("%j -> %j", (p, want) => expect(parentPath(p)).toBe(want));
});

describe("joinPath", () => {
  it.each([
    ["/", "etc", "/etc"],
    ["/home/user", "notes.txt", "/home/user/notes.txt"],
    ["", "x", "/x"],
  ])("%j + %j -> %j", (dir, name, want) => expect(joinPath(dir, name)).toBe(want));
});

describe("saveName", () => {
  it.each([
    ["notes.txt", "notes.txt"],
    [".bashrc", ".bashrc"],
    ["name with spaces..txt", "name with spaces..txt"],
    ["../../../../../tmp/x.txt", "x.txt"],
    ["/tmp/y.txt", "y.txt"],
    ["sub/inner.txt", "inner.txt"],
    // "\\" is an ordinary character of a local file name here.
    ["..\\..\\evil.bat", "..\\..\\evil.bat"],
    ["back\\slash.txt", "back\\slash.txt"],
    ["..\\", "..\\"],
    // A leading "~" stays: the save dialog shows it as a name.
    ["~qaccnouser", "~qaccnouser"],
    ["~/x.txt", "x.txt"],
    ["", "download"],
    [".", "download"],
    ["..", "download"],
    ["dir/", "download"],
    ["a/..", "download"],
    ["/", "download"],
  ])("%j -> %j", (name, want) => expect(saveName(name)).toBe(want));
});

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 K"],
    [1536, "1.5 K"],
    // Rounded to one decimal, a size just below 1 MiB still reads in K.
    [1048575, "1024.0 K"],
    [1048576, "1.0 M"],
    [1572864, "1.5 M"],
    [1073741824, "1.0 G"],
    [5 * 1073741824 + 536870912, "5.5 G"],
  ])("%d -> %j", (n, want) => expect(formatSize(n)).toBe(want));
});

describe("formatTime", () => {
  afterEach(() => vi.unstubAllEnvs());

  it.each([null, undefined, 0])("%j -> empty", (v) => expect(formatTime(v)).toBe(""));

  it.each([
    ["UTC", Date.UTC(2024, 2, 4, 5, 7, 9), "2024-03-04 05:07"],
    ["Asia/Kolkata", Date.UTC(2024, 2, 4, 15, 7, 9), "2024-03-04 20:37"],
    // Local time, not UTC: the date moves back across midnight.
    ["America/New_York", Date.UTC(2024, 0, 1, 3, 5, 0), "2023-12-31 22:05"],
  ])("in %s writes local year-month-day hours:minutes", (tz, ms, want) => {
    vi.stubEnv("TZ", tz);
    expect(formatTime(ms / 1000)).toBe(want);
  });
});
