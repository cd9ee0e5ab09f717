// The index script, run as the build runs it, on small fixture pages.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { CommandDictionary } from "./commandDictionary";

const script = join(__dirname, "../../scripts/build-tldr-index");
const vendoredPages = join(__dirname, "../../third_party/tldr-pages/pages");
const work = mkdtempSync(join(tmpdir(), "tldr-index-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const pages: Record<string, string> = {
  "common/tar.md": `# tar

> Archiving utility.
> Often combined with a compression method, such as \`gzip\` or \`bzip2\`.
> More information: <https://www.gnu.org/software/tar>.

- [c]reate an archive and write it to a [f]ile:

\`tar cf {{path/to/target.tar}} {{path/to/file1 path/to/file2 ...}}\`

- List files with an option alternative:

\`tar {{[-t|--list]}} {{[-f|--file]}} {{archive.tar}}\`
`,
  "common/exo.md": `# exo

> Manage cloud resources.
> See also: \`exo compute\`.

- Print names with a template:

\`exo list '\\{\\{ .Name \\}\\}' {{{"ID": {"N": "1"\\}\\}}}}\`

- Copy to a share:

\`copy '\\\\{{target}}\\{{share}}'\`
`,
  "common/cat.md": "# cat\n\n> Print files (common).\n\n- Print a file:\n\n`cat {{file}}`\n",
  "linux/cat.md": "# cat\n\n> Print files (linux).\n\n- Number lines:\n\n`cat -n {{file}}`\n",
  "common/jc.json.md": "# jc\n\n> Convert output to JSON.\n\n- Convert:\n\n`jc --json`\n",
  "common/jc.md":
    "# jc\n\n> `jc` can refer to several commands.\n\n- View the JSON one:\n\n`tldr jc.json`\n",
  "common/git commit.md": "# git commit\n\n> Commit files.\n\n- Commit:\n\n`git commit`\n",
  "common/empty.md": "# empty\n\n> A page without examples.\n",
  "linux/crlf.md": "# crlf\r\n\r\n> Windows line ends.\r\n\r\n- Run it:\r\n\r\n`crlf {{now}}`\r\n",
};

function buildFixture(): { dictionary: CommandDictionary; log: string } {
  const dir = join(work, "pages");
  for (const [file, text] of Object.entries(pages)) {
    mkdirSync(join(dir, file, ".."), { recursive: true });
    writeFileSync(join(dir, file), text);
  }
  const out = join(work, "out/commandDictionary.json");
  const log = execFileSync("node", [script, "--pages", dir, "--out", out], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  });
  return { dictionary: JSON.parse(readFileSync(out, "utf8")), log };
}

describe("build-tldr-index", () => {
  const { dictionary, log } = buildFixture();

  it("joins the description lines, drops the More information line and keeps See also", () => {
    expect(dictionary.tar.desc).toBe(
      "Archiving utility. Often combined with a compression method, such as `gzip` or `bzip2`.",
    );
    expect(dictionary.exo.desc).toBe("Manage cloud resources. See also: `exo compute`.");
  });

  it("removes placeholder markers and keeps their text, mnemonics and alternatives", () => {
    expect(dictionary.tar.examples).toEqual([
      {
        desc: "[c]reate an archive and write it to a [f]ile",
        cmd: "tar cf path/to/target.tar path/to/file1 path/to/file2 ...",
      },
      {
        desc: "List files with an option alternative",
        cmd: "tar [-t|--list] [-f|--file] archive.tar",
      },
    ]);
  });

  it("keeps escaped braces as written, backslashes included", () => {
    expect(dictionary.exo.examples.map((e) => e.cmd)).toEqual([
      `exo list '\\{\\{ .Name \\}\\}' {"ID": {"N": "1"\\}\\}}`,
      `copy '\\\\target\\share'`,
    ]);
  });

  it("lets the linux page win over the common one, and the page named after its title within a folder", () => {
    expect(dictionary.cat.desc).toBe("Print files (linux).");
    expect(dictionary.jc.desc).toBe("`jc` can refer to several commands.");
  });

  it("keys pages by their title as written and reads Windows line ends", () => {
    expect(dictionary["git commit"].examples[0].cmd).toBe("git commit");
    expect(dictionary.crlf).toEqual({
      desc: "Windows line ends.",
      examples: [{ desc: "Run it", cmd: "crlf now" }],
    });
  });

  it("skips a page without examples and counts what it wrote", () => {
    expect(dictionary).not.toHaveProperty("empty");
    expect(log).toContain("6 commands, 8 examples");
  });
});

describe("the vendored snapshot", () => {
  const { buildDictionary } = createRequire(import.meta.url)(script) as {
    buildDictionary: (dir: string) => CommandDictionary;
  };
  const dictionary = buildDictionary(vendoredPages);

  it("holds the ls page as the reference shows it", () => {
    expect(dictionary.ls.desc).toBe("List directory contents.");
    expect(dictionary.ls.examples).toHaveLength(8);
    expect(dictionary.ls.examples).toContainEqual({
      desc: "List all files, including hidden files",
      cmd: "ls [-a|--all]",
    });
  });

  it("has only trimmed, non-empty texts, descriptions ending with a full stop and 1 to 8 examples", () => {
    const faults: string[] = [];
    const clean = (s: string) => s !== "" && s.trim() === s;
    const unescaped = (cmd: string) => cmd.replace(/\\\{\\\{|\\\}\\\}/g, "");
    for (const [name, entry] of Object.entries(dictionary)) {
      if (!clean(name) || !clean(entry.desc) || !entry.desc.endsWith(".")) faults.push(name);
      if (entry.examples.length < 1 || entry.examples.length > 8) faults.push(name);
      if (
        !entry.examples.every(
          (e) => clean(e.desc) && clean(e.cmd) && !/\{\{|\}\}/.test(unescaped(e.cmd)),
        )
      )
        faults.push(name);
    }
    expect(faults).toEqual([]);
  });
});
