// The direction of the front end's imports (see the README's Layout): shared
// folders import nothing of the frame (shell) or of a slice, and each folder
// reaches only the folders its row names. A folder with code and no row fails,
// so a new slice states what it uses.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

const shared = ["host", "lib", "events", "stores", "i18n", "ui"];

/** Folder -> what it may import: whole folders, or single files as "folder/file". */
const mayUse: Record<string, string[]> = {
  host: [],
  lib: ["host"],
  events: [],
  stores: ["lib"],
  i18n: ["stores"],
  ui: [],
  // Test-only helpers (Node's modules); only test files import them.
  testing: [],
  profiles: shared,
  terminal: [
    ...shared,
    "profiles/types",
    "prompt/PromptEditor",
    "sftp/shellCwdTracker",
    "sftp/shellCwdMap",
    "sftp/sftpApi",
  ],
  // The editor's send and paste use the terminal's wrapping and clipboard; its
  // tests drive a real terminal session on a fake emulator.
  prompt: [
    ...shared,
    "terminal/clipboard",
    "terminal/wrapForShell",
    "terminal/fakeTerm",
    "terminal/terminalSession",
  ],
  sftp: [...shared, "terminal/terminalRegistry"],
  ai: shared,
  settings: shared,
  screensaver: [...shared, "testing/png"],
  update: shared,
  shell: [
    ...shared,
    "profiles",
    "terminal",
    "settings",
    "screensaver",
    "update",
    "ai",
    "prompt",
    "sftp",
  ],
};

const root = __dirname;
const skipped = new Set(["node_modules", "dist", "e2e", "public"]);

/** The specifiers of every import, re-export and dynamic import in a source text. */
function importsOf(text: string): string[] {
  const found = text.matchAll(/\b(?:from|import)\s*\(?\s*["']([^"']+)["']/g);
  return [...found].map((m) => m[1]!);
}

function sourceFiles(): string[] {
  const entries = readdirSync(root, { recursive: true, encoding: "utf8" });
  return entries.filter(
    (p) => /\.tsx?$/.test(p) && p.includes(sep) && !skipped.has(p.split(sep)[0]!),
  );
}

/** Where a relative specifier of `file` lands, as a path from the web root without extension. */
function target(file: string, specifier: string): string {
  const landed = relative(root, resolve(dirname(join(root, file)), specifier));
  return landed
    .split(sep)
    .join("/")
    .replace(/\.(tsx?|css)$/, "");
}

function allowed(from: string, to: string): boolean {
  const toFolder = to.split("/")[0]!;
  if (toFolder === from) return true;
  return (mayUse[from] ?? []).some((rule) => rule === toFolder || rule === to);
}

describe("import direction", () => {
  it.each([
    ['import { a } from "../x/y";', ["../x/y"]],
    ['import type { T } from "./t";', ["./t"]],
    ['import "./sheet.css";', ["./sheet.css"]],
    ['export { b } from "../lib/text";', ["../lib/text"]],
    ['const m = await import("./lazy");', ["./lazy"]],
    ["import {\n  a,\n  b,\n} from '../stores/settingsStore';", ["../stores/settingsStore"]],
  ])("reads the specifier of %j", (text, expected) => {
    expect(importsOf(text)).toEqual(expected);
  });

  it("every folder with code has a row, and every relative import follows the rows", () => {
    const files = sourceFiles();
    const wrong: string[] = [];
    let crossFolder = 0;
    for (const file of files) {
      const from = file.split(sep)[0]!;
      if (!(from in mayUse)) wrong.push(`${from}/ has code but no row`);
      for (const spec of importsOf(readFileSync(join(root, file), "utf8"))) {
        if (!spec.startsWith(".")) continue;
        const to = target(file, spec);
        if (to.split("/")[0] !== from) crossFolder++;
        if (!allowed(from, to)) wrong.push(`${file} imports ${to}`);
      }
    }
    expect(wrong).toEqual([]);
    // The scan saw the code: the frame alone imports from several folders.
    expect(crossFolder).toBeGreaterThan(10);
  });

  it("the shared folders import nothing of the frame or of a slice", () => {
    for (const folder of shared) {
      expect(mayUse[folder]!.every((rule) => shared.includes(rule.split("/")[0]!))).toBe(true);
    }
  });
});
