import { describe, expect, it } from "vitest";
import { compareCodeUnits, type CommandDictionary } from "./commandDictionary";
import { matchCommands, shortDescription } from "./commandMatching";

const entry = (desc: string) => ({ desc, examples: [{ desc: "Run", cmd: "run" }] });
const fixture: CommandDictionary = {
  tar: entry("Archiving utility."),
  tardy: entry("Be late."),
  gtar: entry("GNU archiver."),
  "untar-all": entry("Unpack everything."),
  Tarsnap: entry("Secure online backups."),
  TARGET: entry("A name in capitals."),
  zip: entry("Package files, like TAR does."),
  ls: entry("List directory contents."),
  "7z": entry("Archiver with a high compression ratio."),
};
const sorted = Object.keys(fixture).sort(compareCodeUnits);

describe("matchCommands", () => {
  it("sorts names by code unit: digits and capitals before lower case", () => {
    expect(sorted).toEqual([
      "7z",
      "TARGET",
      "Tarsnap",
      "gtar",
      "ls",
      "tar",
      "tardy",
      "untar-all",
      "zip",
    ]);
  });

  it.each([
    ["tar", ["tar", "tardy", "gtar", "untar-all", "zip"]],
    ["TAR", ["tar", "tardy", "gtar", "untar-all", "zip"]],
    ["  Tar\t", ["tar", "tardy", "gtar", "untar-all", "zip"]],
    ["archiv", ["gtar", "tar", "7z"].sort(compareCodeUnits)],
    ["capitals", ["TARGET"]],
    ["qqq", []],
  ])("%j matches %j", (query, names) => {
    expect(matchCommands(query, sorted, fixture)).toEqual(names);
  });

  it.each(["", " ", "\n\t"])("the blank query %j matches every name in order", (query) => {
    expect(matchCommands(query, sorted, fixture)).toEqual(sorted);
  });

  it("puts each name into the first group that takes it only", () => {
    // "tar" begins with the query and its description contains it too.
    const dictionary = { tar: entry("tar archives."), star: entry("star.") };
    expect(matchCommands("tar", ["star", "tar"], dictionary)).toEqual(["tar", "star"]);
  });
});

describe("shortDescription", () => {
  it.each([
    ["Archiving utility. Often combined with gzip.", "Archiving utility"],
    ["List directory contents.", "List directory contents."],
    ["Version 1.2 of a tool. See also: x.", "Version 1.2 of a tool"],
  ])("%j is shown as %j", (desc, short) => {
    expect(shortDescription(desc)).toBe(short);
  });
});
