import { describe, expect, it } from "vitest";
import type { CommandDictionary } from "./commandDictionary";
import { findCommandInQuestion, formatCommandAnswer, lookupStopWords } from "./commandLookup";

const entry = (desc: string) => ({ desc, examples: [{ desc: `Use ${desc}`, cmd: desc }] });

const fixture: CommandDictionary = {
  tar: entry("Archiving utility."),
  ls: entry("List directory contents."),
  find: entry("Find files."),
  grep: entry("Find patterns."),
  tail: entry("Show the end of a file."),
  de: entry("A two-letter name."),
  "ls.": entry("A name with a full stop."),
  for: entry("A stop word that is also a name."),
  Git: entry("A name in capitals."),
};

describe("findCommandInQuestion", () => {
  it.each<[string, string | null]>([
    ["how to use tar", "tar"],
    ["What does ls do?", "ls"],
    ["explain ls.", "ls."],
    ["tar.gz", null],
    ["list files with find or grep", "find"],
    ["grep or find", "grep"],
    // "tail" first occurs inside "details", so it ranks before the word grep.
    ["details with grep and tail", "tail"],
    ["de tail", "de"],
    ["how to use it for this", null],
    ["HOW TO USE TAR", "tar"],
    ["Git", null],
    ["", null],
  ])("%j finds %j", (question, name) => {
    expect(findCommandInQuestion(question, fixture)?.name ?? null).toBe(name);
  });

  it("ranks names found at one position longer first", () => {
    const dictionary = { ta: entry("short"), tar: entry("long") };
    // "ta" and "tar" both first occur at 0.
    expect(findCommandInQuestion("tar ta", dictionary)?.name).toBe("tar");
  });

  it("never takes a property of Object itself for a command", () => {
    expect(findCommandInQuestion("constructor hasownproperty tostring", fixture)).toBeNull();
  });

  it("answers the entry's description and examples", () => {
    expect(findCommandInQuestion("ls", fixture)).toEqual({ name: "ls", ...fixture.ls });
  });

  it("treats every stop word as no name, even those that are names", () => {
    const dictionary = Object.fromEntries(lookupStopWords.map((w) => [w, entry(w)]));
    expect(findCommandInQuestion(lookupStopWords.join(" "), dictionary)).toBeNull();
  });
});

describe("formatCommandAnswer", () => {
  it("writes the title line, then each example over a bash block, without a final empty line", () => {
    const answer = formatCommandAnswer({
      name: "ls",
      desc: "List directory contents.",
      examples: [
        { desc: "List files one per line", cmd: "ls -1" },
        { desc: "List all files, including hidden files", cmd: "ls [-a|--all]" },
      ],
    });
    expect(answer.split("\n")).toEqual([
      "**ls** — List directory contents.",
      "",
      "- List files one per line:",
      "",
      "```bash",
      "ls -1",
      "```",
      "",
      "- List all files, including hidden files:",
      "",
      "```bash",
      "ls [-a|--all]",
      "```",
    ]);
  });
});
