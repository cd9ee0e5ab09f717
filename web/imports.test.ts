// The direction of the front end's imports (see the README's Layout): shared
// folders import nothing of the frame (shell) or of a slice, each folder's
// code reaches only the folders its row names, its tests also those of its
// test row, and no two folders' code reach each other, however indirectly.
// A folder with code and no row fails, so a new slice states what it uses.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

const shared = ["host", "lib", "events", "stores", "i18n", "ui"];

/** Folder -> what its code may import: whole folders, or single files as "folder/file". */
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
  // Each terminal renders its tab's prompt editor.
  terminal: [...shared, "profiles/types", "prompt/PromptEditor"],
  prompt: shared,
  sftp: [...shared, "terminal/terminalRegistry"],
  ai: shared,
  settings: shared,
  screensaver: shared,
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

/** Folder -> what its test files may import besides its row. */
const testsMayUse: Record<string, string[]> = {
  // The editor's tests send into a real terminal session on a fake emulator.
  prompt: ["terminal/fakeTerm", "terminal/terminalSession"],
  screensaver: ["testing/png"],
};

const isTest = (file: string) => /\.test\.tsx?$/.test(file);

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

function allowed(from: string, to: string, rules: Record<string, string[]> = mayUse): boolean {
  const toFolder = to.split("/")[0]!;
  if (toFolder === from) return true;
  return (rules[from] ?? []).some((rule) => rule === toFolder || rule === to);
}

/** A chain of folders whose rows lead from one back to itself, or null. */
function cycleOf(rules: Record<string, string[]>): string[] | null {
  const done = new Set<string>();
  const visit = (folder: string, path: string[]): string[] | null => {
    const at = path.indexOf(folder);
    if (at >= 0) return [...path.slice(at), folder];
    if (done.has(folder)) return null;
    for (const rule of rules[folder] ?? []) {
      const found = visit(rule.split("/")[0]!, [...path, folder]);
      if (found) return found;
    }
    done.add(folder);
    return null;
  };
  for (const folder of Object.keys(rules)) {
    const found = visit(folder, []);
    if (found) return found;
  }
  return null;
}

/** The rows as a test file of `folder` sees them: its code's row and its test row. */
function testRules(folder: string): Record<string, string[]> {
  return { [folder]: [...(mayUse[folder] ?? []), ...(testsMayUse[folder] ?? [])] };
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
        const rules = isTest(file) ? testRules(from) : mayUse;
        if (!allowed(from, to, rules)) wrong.push(`${file} imports ${to}`);
      }
    }
    expect(wrong).toEqual([]);
    // The scan saw the code: the frame alone imports from several folders.
    expect(crossFolder).toBeGreaterThan(10);
  });

  it.each([
    ["no rows", {}, null],
    ["a chain", { a: ["b/x"], b: ["c"], c: [] }, null],
    ["two folders using each other", { a: ["b/x"], b: ["a/y"] }, ["a", "b", "a"]],
    ["a longer loop", { a: ["b"], b: ["c/z"], c: ["b"] }, ["b", "c", "b"]],
  ])("finds the loop in %s", (_name, rules, expected) => {
    expect(cycleOf(rules)).toEqual(expected);
  });

  it("no two folders' code reach each other, directly or through others", () => {
    expect(cycleOf(mayUse)).toBeNull();
  });

  it("test rows name only what the code's rows leave out, and testing only appears there", () => {
    for (const [folder, rules] of Object.entries(testsMayUse)) {
      expect(folder in mayUse).toBe(true);
      expect(rules.filter((rule) => allowed(folder, rule))).toEqual([]);
    }
    const codeUsingTesting = Object.entries(mayUse).filter(([, rules]) =>
      rules.some((rule) => rule.split("/")[0] === "testing"),
    );
    expect(codeUsingTesting).toEqual([]);
  });

  it("the shared folders import nothing of the frame or of a slice", () => {
    for (const folder of shared) {
      expect(mayUse[folder]!.every((rule) => shared.includes(rule.split("/")[0]!))).toBe(true);
    }
  });
});
