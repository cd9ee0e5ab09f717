import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearShellCwd, getShellCwd, onShellCwd, type ShellCwdDetail } from "../events/shellCwd";
import { textOfBytes } from "../lib/serverNames";
import {
  normalizePath,
  osc7Path,
  parseCommandLine,
  ShellCwdTracker,
  type Canonicalize,
} from "./shellCwdTracker";

const HOME = "/home/ann";
// The server's directories; /srv/link is a symbolic link the server resolves.
const DIRS = new Set([
  "/",
  "/home",
  HOME,
  "/tmp",
  "/a",
  "/b",
  "/srv",
  "/srv/data",
  "/x/y",
  "/home/ann/my dir",
]);

/** A server that answers like sftp_canonicalize and records every question. */
function fakeServer() {
  const asked: string[] = [];
  const canonicalize: Canonicalize = async (_id, path) => {
    asked.push(path);
    if (path === ".") return HOME;
    if (path === "/srv/link") return "/srv/data";
    if (DIRS.has(path)) return path;
    throw `sftp error: No such file: ${path}`;
  };
  return { asked, canonicalize };
}

let announced: ShellCwdDetail[];
let stop: () => void;
beforeEach(() => {
  announced = [];
  stop = onShellCwd((d) => announced.push(d));
  clearShellCwd("s1");
});
afterEach(() => stop());

function tracker(sessionId: string | null = "s1", canonicalize = fakeServer().canonicalize) {
  return new ShellCwdTracker(() => sessionId, canonicalize);
}

/** Types each line followed by Enter and waits until the tracker has resolved it. */
async function typeLines(t: ShellCwdTracker, ...lines: string[]) {
  for (const line of lines) {
    t.feed(line + "\r");
    await t.chain;
  }
}

describe("normalizePath", () => {
  it.each([
    ["/tmp", "/tmp"],
    ["/tmp/", "/tmp"],
    ["//a///b/", "/a/b"],
    ["/home/ann/../x/./y", "/home/x/y"],
    ["/..", "/"],
    ["/../../a", "/a"],
    ["", "/"],
    ["a/b", "/a/b"],
    ["/a/b/../../..", "/"],
  ])("%j -> %j", (p, want) => expect(normalizePath(p)).toBe(want));
});

describe("command lines", () => {
  it.each([
    ["cd /tmp", { command: "cd", argument: "/tmp" }],
    ["  cd   /tmp  ", { command: "cd", argument: "/tmp" }],
    ["cd\t/tmp", { command: "cd", argument: "/tmp" }],
    ["cd\u00a0/tmp", { command: "cd", argument: "/tmp" }],
    ["cd", { command: "cd", argument: "" }],
    ["cd ''", { command: "cd", argument: "" }],
    ['cd "my dir"', { command: "cd", argument: "my dir" }],
    ["cd 'my dir'", { command: "cd", argument: "my dir" }],
    // Only one matching pair is removed.
    ["cd 'a\"", { command: "cd", argument: "'a\"" }],
    ["pushd /a", { command: "pushd", argument: "/a" }],
    ["popd", { command: "popd", argument: "" }],
    ["cd $HOME", { command: "cd", argument: "$HOME" }],
  ])("%j is a directory command", (line, want) => expect(parseCommandLine(line)).toEqual(want));

  it.each([
    "cdx /tmp",
    "CD /tmp",
    "ls /tmp",
    "echo cd /tmp",
    "cd foo && ls",
    "cd a; ls",
    "cd x|y",
    "cd 'a;b'",
    "",
  ])("%j is ignored", (line) => expect(parseCommandLine(line)).toBeNull());
});

describe("line editing", () => {
  it.each([
    ["Enter ends the line", "cd /tmp\r", "/tmp"],
    ["backspace and DEL remove the last character", "cd /tpm\x7f\x7fmp\r", "/tmp"],
    ["backspace as ^H", "cd /tmx\bp\r", "/tmp"],
    ["Ctrl-U discards the line", "cd /a\x15cd /tmp\r", "/tmp"],
    ["Ctrl-C discards the line", "cd /a\x03cd /tmp\r", "/tmp"],
    ["an arrow key in the middle is skipped whole", "cd /t\x1b[Dmp\r", "/tmp"],
    ["Delete (ESC [ 3 ~) is skipped whole", "cd /tmp\x1b[3~\r", "/tmp"],
    ["tab and line feed are ignored", "cd\t /tmp\n\r", "/tmp"],
    ["ESC O keeps its final letter", "cd /tmp\x1bOA\r", "/tmpA"],
  ])("%s", async (_name, typed, line) => {
    const seen: string[] = [];
    const t = tracker();
    t.handleLine = (l) => void seen.push(l);
    t.feed(typed);
    expect(seen).toEqual([line.startsWith("/") ? `cd ${line}` : line]);
  });

  it("keeps the line across pieces and skips an escape cut at a piece's end", () => {
    const seen: string[] = [];
    const t = tracker();
    t.handleLine = (l) => void seen.push(l);
    t.feed("cd /t");
    t.feed("mp\x1b[");
    t.feed("\r");
    expect(seen).toEqual(["cd /tmp"]);
  });
});

describe("resolving directory commands", () => {
  it("announces the canonical directory once, not again for the same line", async () => {
    const t = tracker();
    await typeLines(t, "cd /srv/link", "cd /srv/link");
    expect(announced).toEqual([{ sessionId: "s1", path: "/srv/data" }]);
    expect(t.cwd).toBe("/srv/data");
  });

  it.each([["cd"], ["cd ~"], ["cd ''"], ["cd ~/"]])("%s goes home", async (line) => {
    const t = tracker();
    await typeLines(t, "cd /tmp", line);
    expect(getShellCwd("s1")).toBe(HOME);
  });

  it("folds relative paths against the known directory before asking the server", async () => {
    const { asked, canonicalize } = fakeServer();
    const t = tracker("s1", canonicalize);
    await typeLines(t, "cd ..", "cd ../x/./y");
    expect(asked).toEqual([".", "/home", "/x/y"]);
    expect(t.cwd).toBe("/x/y");
    await typeLines(t, "cd '../../home/ann/my dir'");
    expect(t.cwd).toBe("/home/ann/my dir");
  });

  it("learns home once, and a failing first question leaves everything unset for the next line", async () => {
    const { asked, canonicalize } = fakeServer();
    let down = true;
    const t = tracker("s1", (id, p) =>
      down ? Promise.reject("session not found") : canonicalize(id, p),
    );
    await typeLines(t, "cd /tmp");
    expect([t.home, t.cwd, announced]).toEqual([null, null, []]);
    down = false;
    await typeLines(t, "cd /tmp", "cd /a");
    expect(asked).toEqual([".", "/tmp", "/a"]);
    expect([t.home, t.prevDir, t.cwd]).toEqual([HOME, "/tmp", "/a"]);
  });

  it("leaves everything as it was when the server refuses the target", async () => {
    const t = tracker();
    await typeLines(t, "cd /tmp", "cd $HOME", "cd /nowhere", "cd ~bob");
    expect([t.cwd, t.prevDir, getShellCwd("s1")]).toEqual(["/tmp", HOME, "/tmp"]);
    expect(announced).toHaveLength(1);
  });

  it("cd - does nothing before a change, then swaps with the previous directory", async () => {
    const { asked, canonicalize } = fakeServer();
    const t = tracker("s1", canonicalize);
    await typeLines(t, "cd -");
    expect(asked).toEqual(["."]);
    expect(announced).toEqual([]);
    await typeLines(t, "cd /b", "cd /a", "cd -");
    expect(t.cwd).toBe("/b");
    await typeLines(t, "cd -");
    expect(announced.map((d) => d.path)).toEqual(["/b", "/a", "/b", "/a"]);
  });

  it("pushd and popd keep a stack; popd on an empty stack does nothing", async () => {
    const t = tracker();
    await typeLines(t, "cd /tmp", "pushd /a", "pushd /b");
    expect(t.stack).toEqual(["/tmp", "/a"]);
    await typeLines(t, "popd");
    expect(t.cwd).toBe("/a");
    await typeLines(t, "popd");
    expect(t.cwd).toBe("/tmp");
    await typeLines(t, "popd", "pushd");
    expect(t.cwd).toBe("/tmp");
    expect(announced.map((d) => d.path)).toEqual(["/tmp", "/a", "/b", "/a", "/tmp"]);
  });

  it("pushd to the directory it is in pushes nothing", async () => {
    const t = tracker();
    await typeLines(t, "cd /a", "pushd /a");
    expect(t.stack).toEqual([]);
  });

  it("a popd whose target fails still loses that stack entry", async () => {
    let refuse = false;
    const { canonicalize } = fakeServer();
    const t = tracker("s1", (id, p) =>
      refuse && p === "/a" ? Promise.reject("gone") : canonicalize(id, p),
    );
    await typeLines(t, "pushd /a", "pushd /b");
    refuse = true;
    await typeLines(t, "popd");
    expect([t.cwd, t.stack]).toEqual(["/b", [HOME]]);
  });

  it("ignores lines while the tab has no session", async () => {
    const { asked, canonicalize } = fakeServer();
    const t = tracker(null, canonicalize);
    await typeLines(t, "cd /tmp");
    expect(asked).toEqual([]);
  });

  it("applies answers in typing order when the server answers out of order", async () => {
    const pending = new Map<string, (v: string) => void>();
    const t = tracker("s1", (_id, p) =>
      p === "." ? Promise.resolve(HOME) : new Promise((r) => pending.set(p, r)),
    );
    t.feed("cd /a\rcd /b\r");
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    // One question at a time: /b is asked only once /a has been answered.
    expect([...pending.keys()]).toEqual(["/a"]);
    pending.get("/a")!("/a");
    await new Promise((r) => setTimeout(r, 0));
    expect([...pending.keys()]).toEqual(["/a", "/b"]);
    pending.get("/b")!("/b");
    await t.chain;
    expect(announced.map((d) => d.path)).toEqual(["/a", "/b"]);
    expect([t.prevDir, t.cwd]).toEqual(["/a", "/b"]);
  });
});

describe("OSC 7 reports", () => {
  it.each([
    ["file://box/home/ann/my%20dir", "/home/ann/my dir"],
    ["file:///tmp", "/tmp"],
    ["file://other-host.example/srv", "/srv"],
    ["file://box/%E4%B8%AD%E6%96%87", "/中文"],
    ["file://box/", "/"],
    ["file://box/bad%zzescape", ""],
    ["file://box/bad%4", ""],
    // Bytes that are not UTF-8 stay themselves (lib/serverNames).
    ["file://box/caf%E9", textOfBytes([...Buffer.from("/caf"), 0xe9])],
    ["file://box/cut%E4%B8", textOfBytes([...Buffer.from("/cut"), 0xe4, 0xb8])],
    ["file://box", ""],
    ["http://box/tmp", ""],
    ["/tmp", ""],
    ["", ""],
  ])("%j -> %j", (payload, want) => expect(osc7Path(payload)).toBe(want));

  it("sets the directory at once, home too when unknown, and cd - goes back to the one before", async () => {
    const { asked, canonicalize } = fakeServer();
    const t = tracker("s1", canonicalize);
    t.noteExternalCwd("/tmp/");
    expect([t.cwd, t.home]).toEqual(["/tmp", "/tmp"]);
    t.noteExternalCwd("/a");
    expect([t.cwd, t.home, t.prevDir]).toEqual(["/a", "/tmp", "/tmp"]);
    await typeLines(t, "cd -", "cd");
    // Home came from the first report: the server is never asked for it.
    expect(asked).toEqual(["/tmp", "/tmp"]);
  });
});
