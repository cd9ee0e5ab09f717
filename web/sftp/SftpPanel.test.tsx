import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import {
  registerTerminal,
  unregisterTerminal,
  type TerminalHandle,
} from "../terminal/terminalRegistry";
import { clearShellCwd, setShellCwd } from "../events/shellCwd";
import type { SftpEntry, SftpListing } from "./sftpApi";
import { SftpPanel } from "./SftpPanel";

const dir = (name: string): SftpEntry => ({ name, isDir: true, size: 4096, modifiedUnix: 0 });
const file = (name: string, size = 10): SftpEntry => ({
  name,
  isDir: false,
  size,
  modifiedUnix: null,
});

/** The server's folders, by canonical path; "" lists home. */
const FOLDERS: Record<string, SftpEntry[]> = {
  "/home/ann": [dir("docs"), file("notes.txt", 1536)],
  "/home/ann/docs": [file("a.md")],
  "/home": [dir("ann")],
  "/tmp": [],
};
const canonical = (path: string) => (path === "" ? "/home/ann" : path);

let host: FakeHost;
let handles: Record<string, TerminalHandle>;

function handle(tabId: string, sessionId: string | null, connected = sessionId !== null) {
  const h: TerminalHandle = {
    term: {
      cols: 80,
      rows: 24,
      write: () => {},
      focus: () => {},
      getSelection: () => "",
      modes: { bracketedPasteMode: false },
    },
    sessionId,
    connected,
    sendCode: () => false,
    getSelection: () => "",
  };
  handles[tabId] = h;
  registerTerminal(tabId, h);
  return h;
}

/** sftp_list answers from FOLDERS unless a test holds the answers back. */
function serveListings() {
  host.on("sftp_list", ({ path }) => {
    const p = canonical(path as string);
    if (!(p in FOLDERS)) throw `sftp error: No such file: ${p}`;
    return { path: p, entries: FOLDERS[p] } satisfies SftpListing;
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  handles = {};
  serveListings();
});
afterEach(() => {
  cleanup();
  for (const id of Object.keys(handles)) unregisterTerminal(id);
  host.restore();
  vi.useRealTimers();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const nextPoll = () => act(() => vi.advanceTimersByTimeAsync(1_000));
const callsOf = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const listed = () => callsOf("sftp_list").map((a) => a.path);
const names = () =>
  [...document.querySelectorAll(".sftp-list .sftp-name")].map((n) => n.textContent);
const pathBox = () => document.querySelector<HTMLInputElement>(".sftp-path")!;
const button = (title: string) => screen.getByTitle(title) as HTMLButtonElement;
const banner = () => document.querySelector(".error-banner, .sftp-ok-banner");
const row = (name: string) =>
  [...document.querySelectorAll(".sftp-list li")].find(
    (li) => li.querySelector(".sftp-name")?.textContent === name,
  )!;

async function mount(activeTabId: string | null = "tab-1") {
  const view = render(<SftpPanel activeTabId={activeTabId} />);
  await settle();
  return view;
}

describe("following the active tab", () => {
  it("shows the no-session hint until the tab connects, then lists home", async () => {
    const h = handle("tab-1", null);
    await mount();
    expect(screen.getByText("Connect a terminal tab to browse its files")).toBeTruthy();
    h.sessionId = "s1";
    h.connected = true;
    await nextPoll();
    expect(listed()).toEqual([""]);
    expect(pathBox().value).toBe("/home/ann");
    expect(names()).toEqual(["docs", "notes.txt"]);
    expect(row("notes.txt").textContent).toContain("1.5 K");
    expect(row("docs").getAttribute("title")).toBe("/home/ann/docs");
  });

  it("starts in the shell's known directory", async () => {
    handle("tab-1", "s1");
    setShellCwd("s1", "/tmp");
    await mount();
    expect(listed()).toEqual(["/tmp"]);
    expect(screen.getByText("Empty directory")).toBeTruthy();
    clearShellCwd("s1");
  });

  it("shows a dropped session as not connected and follows the reconnected one", async () => {
    const h = handle("tab-1", "s1");
    await mount();
    h.connected = false;
    await nextPoll();
    expect(screen.getByText("Session is not connected")).toBeTruthy();
    h.sessionId = "s2";
    h.connected = true;
    await nextPoll();
    expect(callsOf("sftp_list").map((a) => a.sessionId)).toEqual(["s1", "s2"]);
    expect(names()).toEqual(["docs", "notes.txt"]);
  });

  it("after a tab without a session, the same session comes back empty; another tab lists again", async () => {
    handle("tab-1", "s1");
    handle("tab-2", null);
    handle("tab-3", "s3");
    const view = await mount("tab-1");
    view.rerender(<SftpPanel activeTabId="tab-2" />);
    await settle();
    view.rerender(<SftpPanel activeTabId="tab-1" />);
    await settle();
    expect(pathBox().value).toBe("");
    expect(names()).toEqual([]);
    expect(button("Parent directory").disabled).toBe(true);
    expect(button("Refresh").disabled).toBe(true);
    view.rerender(<SftpPanel activeTabId="tab-3" />);
    await settle();
    expect(callsOf("sftp_list").map((a) => a.sessionId)).toEqual(["s1", "s3"]);
  });

  it("lists the directory the shell announces for its session only", async () => {
    handle("tab-1", "s1");
    await mount();
    act(() => setShellCwd("s9", "/home"));
    act(() => setShellCwd("s1", "/tmp"));
    await settle();
    expect(listed()).toEqual(["", "/tmp"]);
    expect(pathBox().value).toBe("/tmp");
    clearShellCwd("s1");
    clearShellCwd("s9");
  });
});

describe("listings", () => {
  it("shows the listing requested last when answers come out of order", async () => {
    handle("tab-1", "s1");
    const answers: { path: string; answer: (l: SftpListing) => void }[] = [];
    host.on(
      "sftp_list",
      ({ path }) => new Promise((answer) => answers.push({ path: path as string, answer })),
    );
    await mount();
    answers.shift()!.answer({ path: "/home/ann", entries: FOLDERS["/home/ann"]! });
    await settle();
    fireEvent.doubleClick(row("docs"));
    fireEvent.click(button("Parent directory"));
    await settle();
    const [docs, up] = answers;
    expect([docs!.path, up!.path]).toEqual(["/home/ann/docs", "/home"]);
    up!.answer({ path: "/home", entries: FOLDERS["/home"]! });
    await settle();
    expect(screen.queryByText("Loading…")).toBeNull();
    docs!.answer({ path: "/home/ann/docs", entries: FOLDERS["/home/ann/docs"]! });
    await settle();
    expect(pathBox().value).toBe("/home");
    expect(names()).toEqual(["ann"]);
  });

  it("ends the busy line when the latest listing answers while a tab without a session is shown", async () => {
    handle("tab-1", "s1");
    handle("tab-2", null);
    const answers: ((l: SftpListing) => void)[] = [];
    host.on("sftp_list", () => new Promise((answer) => answers.push(answer)));
    const view = await mount("tab-1");
    expect(screen.getByText("Loading…")).toBeTruthy();
    view.rerender(<SftpPanel activeTabId="tab-2" />);
    await settle();
    answers.shift()!({ path: "/home/ann", entries: FOLDERS["/home/ann"]! });
    await settle();
    view.rerender(<SftpPanel activeTabId="tab-1" />);
    await settle();
    expect(answers).toEqual([]);
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(names()).toEqual([]);
  });

  it("a failed first listing shows only the error and keeps Up and Refresh disabled", async () => {
    handle("tab-1", "s1");
    host.on("sftp_list", () => {
      throw "sftp error: Permission denied: denied";
    });
    await mount();
    expect(banner()!.className).toBe("error-banner");
    expect(banner()!.textContent).toBe("Operation failed: sftp error: Permission denied: denied");
    expect(screen.queryByText("Empty directory")).toBeNull();
    expect(button("Parent directory").disabled).toBe(true);
    expect(button("Refresh").disabled).toBe(true);
    expect(button("Home directory").disabled).toBe(false);
  });

  it("a later failure keeps the path and shows the empty hint under the error", async () => {
    handle("tab-1", "s1");
    await mount();
    fireEvent.change(pathBox(), { target: { value: "/nowhere" } });
    fireEvent.keyDown(pathBox(), { key: "Enter" });
    await settle();
    expect(banner()!.textContent).toBe("Operation failed: sftp error: No such file: /nowhere");
    expect(names()).toEqual([]);
    expect(screen.getByText("Empty directory")).toBeTruthy();
    expect(pathBox().value).toBe("/nowhere");
    fireEvent.click(button("Refresh"));
    await settle();
    expect(listed().at(-1)).toBe("/home/ann");
    expect(names()).toEqual(["docs", "notes.txt"]);
    expect(banner()).toBeNull();
  });

  it.each([
    ["", null],
    ["   ", null],
    ["  /tmp \t", "/tmp"],
  ])("Enter in a path box holding %j lists %j", async (typed, want) => {
    handle("tab-1", "s1");
    await mount();
    fireEvent.change(pathBox(), { target: { value: typed } });
    fireEvent.keyDown(pathBox(), { key: "Enter" });
    await settle();
    expect(listed()).toEqual(want === null ? [""] : ["", want]);
  });

  it("Up goes to the parent and is disabled at the root", async () => {
    handle("tab-1", "s1");
    FOLDERS["/"] = [dir("home")];
    await mount();
    fireEvent.click(button("Parent directory"));
    await settle();
    fireEvent.click(button("Parent directory"));
    await settle();
    expect(listed()).toEqual(["", "/home", "/"]);
    expect(button("Parent directory").disabled).toBe(true);
    delete FOLDERS["/"];
  });
});

describe("transfers", () => {
  it("downloads from the row button into the path chosen in the save dialog", async () => {
    handle("tab-1", "s1");
    host.on("dialog.save", () => "/local/notes.txt");
    host.on("sftp_download", () => null);
    await mount();
    fireEvent.click(row("notes.txt").querySelector(".sftp-row-action")!);
    await settle();
    expect(callsOf("dialog.save")).toEqual([{ defaultPath: "notes.txt" }]);
    expect(callsOf("sftp_download")).toEqual([
      { sessionId: "s1", remotePath: "/home/ann/notes.txt", localPath: "/local/notes.txt" },
    ]);
    expect(banner()!.className).toBe("sftp-ok-banner");
    expect(banner()!.textContent).toBe("Downloaded: notes.txt");
  });

  it("proposes the server's file name in the save dialog without any folder part", async () => {
    const odd = ["../../../../../tmp/x.txt", "/tmp/y.txt", "..", ""];
    FOLDERS["/odd"] = odd.map((name) => file(name));
    handle("tab-1", "s1");
    host.on("dialog.save", () => null);
    await mount();
    fireEvent.change(pathBox(), { target: { value: "/odd" } });
    fireEvent.keyDown(pathBox(), { key: "Enter" });
    await settle();
    for (const name of odd) {
      fireEvent.click(row(name).querySelector(".sftp-row-action")!);
      await settle();
    }
    expect(callsOf("dialog.save")).toEqual(
      ["x.txt", "y.txt", "download", "download"].map((defaultPath) => ({ defaultPath })),
    );
    delete FOLDERS["/odd"];
  });

  it("a cancelled save dialog does nothing; a double-clicked file downloads; a failure is shown", async () => {
    handle("tab-1", "s1");
    let choice: string | null = null;
    host.on("dialog.save", () => choice);
    host.on("sftp_download", () => {
      throw "io error: Permission denied (os error 13)";
    });
    await mount();
    fireEvent.doubleClick(row("notes.txt"));
    await settle();
    expect(callsOf("sftp_download")).toEqual([]);
    expect(banner()).toBeNull();
    choice = "/ro/notes.txt";
    fireEvent.doubleClick(row("notes.txt"));
    await settle();
    expect(banner()!.textContent).toBe(
      "Operation failed: io error: Permission denied (os error 13)",
    );
    // Double-clicking a folder lists it rather than downloading.
    fireEvent.doubleClick(row("docs"));
    await settle();
    expect(callsOf("dialog.save")).toHaveLength(2);
    expect(listed().at(-1)).toBe("/home/ann/docs");
  });

  it("uploads the chosen files one after the other, on past a failure, then lists keeping the last line", async () => {
    handle("tab-1", "s1");
    host.on("dialog.open", () => ["/up/a.txt", "C:\\up\\b.txt", "/up/c.txt"]);
    const running: ((fail: boolean) => void)[] = [];
    host.on(
      "sftp_upload",
      () =>
        new Promise((resolve, reject) =>
          running.push((fail) => (fail ? reject("io error: unreadable") : resolve(null))),
        ),
    );
    await mount();
    fireEvent.click(button("Upload files here…"));
    await settle();
    expect(callsOf("dialog.open")).toEqual([{ multiple: true, directory: false }]);
    for (const fail of [false, true, false]) {
      // Strictly one at a time: the next starts only after this one ends.
      expect(running).toHaveLength(1);
      running.shift()!(fail);
      await settle();
      // Each transfer clears the line of the one before it.
      if (running.length > 0) expect(banner()).toBeNull();
    }
    expect(callsOf("sftp_upload")).toEqual([
      { sessionId: "s1", localPath: "/up/a.txt", remoteDir: "/home/ann" },
      { sessionId: "s1", localPath: "C:\\up\\b.txt", remoteDir: "/home/ann" },
      { sessionId: "s1", localPath: "/up/c.txt", remoteDir: "/home/ann" },
    ]);
    expect(listed()).toEqual(["", "/home/ann"]);
    expect(banner()!.textContent).toBe("Uploaded: c.txt");
  });

  it("a cancelled open dialog uploads nothing and lists nothing", async () => {
    handle("tab-1", "s1");
    host.on("dialog.open", () => null);
    await mount();
    fireEvent.click(button("Upload files here…"));
    await settle();
    expect(callsOf("sftp_upload")).toEqual([]);
    expect(listed()).toEqual([""]);
  });
});

describe("names that are not UTF-8", () => {
  const latin1 = (s: string) => [...s].map((c) => c.charCodeAt(0));
  const utf8 = (s: string) => [...new TextEncoder().encode(s)];
  const lossy = (b: number[]) => new TextDecoder().decode(Uint8Array.from(b));
  const isUtf8 = (b: number[]) => utf8(lossy(b)).join() === b.join();
  const GBK_A = [0xd6, 0xd0, 0xce, 0xc4, ...utf8(".txt")]; // 中文.txt
  const GBK_B = [0xb2, 0xe2, 0xca, 0xd4, ...utf8(".txt")]; // 测试.txt
  const CAFE = latin1("/srv/caf\xe9");
  const fileOf = (name: number[]) => ({ name, isDir: false });
  /** What the server holds: folders by their exact bytes, names as bytes. */
  const SERVER = new Map<string, { name: number[]; isDir: boolean }[]>([
    [
      utf8("/srv").join(),
      [
        { name: latin1("caf\xe9"), isDir: true },
        fileOf(latin1("d\xe9j\xe0.txt")),
        // The UTF-8 name an earlier lossy copy left: it really holds U+FFFD.
        fileOf(utf8("d\ufffdj\ufffd.txt")),
        fileOf(latin1("r\xe9sum\xe9.txt")),
        fileOf(GBK_B),
        fileOf(GBK_A),
      ],
    ],
    [CAFE.join(), [fileOf(utf8("inner.txt"))]],
    [utf8("/tmp").join(), [fileOf(utf8("t.txt"))]],
  ]);

  /** The exact bytes a call names: its bytes argument, else its text as UTF-8. */
  const exact = (text: unknown, bytes: unknown) =>
    (bytes as number[] | undefined) ?? utf8(text as string);
  /** A name or path as the back end writes it: its text, and its bytes when not UTF-8. */
  const written = (key: string, b: number[]) => ({
    [key]: lossy(b),
    ...(isUtf8(b) ? {} : { [`${key}Bytes`]: b }),
  });

  beforeEach(() => {
    host.on("sftp_list", ({ path, pathBytes }) => {
      const at = exact(path === "" ? "/srv" : path, pathBytes);
      const entries = SERVER.get(at.join());
      if (!entries) throw "sftp error: No such file";
      return {
        ...written("path", at),
        entries: entries.map(({ name, isDir }) => ({
          ...written("name", name),
          isDir,
          size: 1,
          modifiedUnix: null,
        })),
      };
    });
    host.on("dialog.save", ({ defaultPath }) => `/local/${defaultPath as string}`);
    host.on("sftp_download", () => null);
  });

  const rows = () =>
    [...document.querySelectorAll(".sftp-list li[data-index]")].map((li) => [
      li.querySelector(".sftp-name")!.textContent,
      li.getAttribute("title"),
    ]);
  const lastCall = (cmd: string) => callsOf(cmd).at(-1);

  it("shows each name apart and readably, and downloads each by its own bytes", async () => {
    handle("tab-1", "s1");
    await mount();
    expect(rows()).toEqual([
      ["caf\\xE9", "/srv/caf\\xE9"],
      ["d\\xE9j\\xE0.txt", "/srv/d\\xE9j\\xE0.txt"],
      ["d\ufffdj\ufffd.txt", "/srv/d\ufffdj\ufffd.txt"],
      ["r\\xE9sum\\xE9.txt", "/srv/r\\xE9sum\\xE9.txt"],
      ["\\xB2\\xE2\\xCA\\xD4.txt", "/srv/\\xB2\\xE2\\xCA\\xD4.txt"],
      ["\\xD6\\xD0\\xCE\\xC4.txt", "/srv/\\xD6\\xD0\\xCE\\xC4.txt"],
    ]);
    for (const name of ["d\\xE9j\\xE0.txt", "d\ufffdj\ufffd.txt", "\\xD6\\xD0\\xCE\\xC4.txt"]) {
      fireEvent.doubleClick(row(name));
      await settle();
    }
    expect(callsOf("dialog.save").map((a) => a.defaultPath)).toEqual([
      "d\\xE9j\\xE0.txt",
      "d\ufffdj\ufffd.txt",
      "\\xD6\\xD0\\xCE\\xC4.txt",
    ]);
    expect(callsOf("sftp_download").map((a) => exact(a.remotePath, a.remotePathBytes))).toEqual([
      [...utf8("/srv/"), ...latin1("d\xe9j\xe0.txt")],
      utf8("/srv/d\ufffdj\ufffd.txt"),
      [...utf8("/srv/"), ...GBK_A],
    ]);
    // A UTF-8 name goes as its text alone, as before.
    expect(callsOf("sftp_download")[1]).toEqual({
      sessionId: "s1",
      remotePath: "/srv/d\ufffdj\ufffd.txt",
      localPath: "/local/d\ufffdj\ufffd.txt",
    });
    expect(banner()!.textContent).toBe("Downloaded: \\xD6\\xD0\\xCE\\xC4.txt");
  });

  it("enters such a folder, shows it in the path box, reads it back typed and uploads into it", async () => {
    handle("tab-1", "s1");
    host.on("dialog.open", () => ["/up/a.txt"]);
    host.on("sftp_upload", () => null);
    await mount();
    fireEvent.doubleClick(row("caf\\xE9"));
    await settle();
    expect(pathBox().value).toBe("/srv/caf\\xE9");
    expect(rows()).toEqual([["inner.txt", "/srv/caf\\xE9/inner.txt"]]);
    fireEvent.click(button("Upload files here…"));
    await settle();
    expect(lastCall("sftp_upload")).toEqual({
      sessionId: "s1",
      localPath: "/up/a.txt",
      remoteDir: "/srv/caf\\xE9",
      remoteDirBytes: CAFE,
    });
    fireEvent.click(button("Home directory"));
    await settle();
    for (const typed of ["/srv/caf\\xE9", "/srv/caf\\xe9"]) {
      fireEvent.change(pathBox(), { target: { value: typed } });
      fireEvent.keyDown(pathBox(), { key: "Enter" });
      await settle();
      expect(exact(lastCall("sftp_list")!.path, lastCall("sftp_list")!.pathBytes)).toEqual(CAFE);
      expect(rows()).toEqual([["inner.txt", "/srv/caf\\xE9/inner.txt"]]);
    }
    fireEvent.click(button("Parent directory"));
    await settle();
    expect(lastCall("sftp_list")).toEqual({ sessionId: "s1", path: "/srv" });
  });

  it("leaves no row of a folder behind when two names read the same once replaced", async () => {
    handle("tab-1", "s1");
    await mount();
    fireEvent.change(pathBox(), { target: { value: "/tmp" } });
    fireEvent.keyDown(pathBox(), { key: "Enter" });
    await settle();
    expect(rows()).toEqual([["t.txt", "/tmp/t.txt"]]);
  });
});
