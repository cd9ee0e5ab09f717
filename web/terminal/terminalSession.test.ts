import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { translate } from "../i18n";
import { FakeTerm } from "./fakeTerm";
import { getTerminal, onTerminalsChanged } from "./terminalRegistry";
import { getShellCwd } from "../events/shellCwd";
import { textOfBytes } from "../lib/serverNames";
import { reconnectDelayMs, TerminalSession, type ConnectionStatus } from "./terminalSession";

const message = (key: string, params?: Record<string, string>) => translate("en", key, params);

let host: FakeHost;
let term: FakeTerm;
let statuses: ConnectionStatus[];

beforeEach(() => {
  vi.useFakeTimers();
  host = installFakeHost();
  for (const cmd of ["ssh_write", "ssh_resize", "ssh_disconnect"]) host.on(cmd, () => null);
  term = new FakeTerm();
  statuses = [];
});
afterEach(() => {
  host.restore();
  vi.useRealTimers();
});

const flush = () => vi.advanceTimersByTimeAsync(0);
const callsOf = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

function open(
  tabId = "tab-1",
  login?: { username?: string; password?: string },
  confirmLineByLine?: (lines: number) => Promise<boolean>,
) {
  const session = new TerminalSession({
    tabId,
    profileId: "p1",
    login,
    term,
    setStatus: (s) => statuses.push(s),
    message,
    confirmLineByLine,
  });
  session.start();
  return session;
}

/** ssh_connect answers from a list: a text is a session id, an Error a rejection. */
let attemptTimes: number[] = [];
function connectAnswers(...answers: (string | Error)[]) {
  attemptTimes = [];
  host.on("ssh_connect", () => {
    attemptTimes.push(Date.now());
    const next = answers.shift();
    if (next === undefined || next instanceof Error) throw next?.message ?? "no more answers";
    return next;
  });
}

describe("input", () => {
  it("sends nothing while connecting, failed or reconnecting, and UTF-8 bytes while connected", async () => {
    let answer!: (id: string) => void;
    host.on("ssh_connect", () => new Promise<string>((r) => (answer = r)));
    const session = open();
    await flush();
    session.sendText("a"); // connecting
    answer("s1");
    await flush();
    session.sendText("é");
    host.emit("ssh-closed-s1", "lost");
    session.sendText("b"); // reconnecting
    expect(callsOf("ssh_write")).toEqual([{ sessionId: "s1", data: [195, 169] }]);
    session.dispose();
  });

  it("drops input after the server closed the shell, and says so", async () => {
    connectAnswers("s1");
    const session = open();
    await flush();
    expect(session.sendText("pwd\r")).toBe(true);
    host.emit("ssh-closed-s1", "closed");
    expect(session.sendText("ls\r")).toBe(false);
    session.paste("x");
    expect(callsOf("ssh_write")).toHaveLength(1);
  });

  it("pastes as a bracketed paste only while the remote program has the mode on", async () => {
    connectAnswers("s1");
    const session = open();
    await flush();
    term.modes.bracketedPasteMode = true;
    session.paste("ls\n");
    term.modes.bracketedPasteMode = false; // `cat > f`, say: the markers would be data
    session.paste("line-one\nline-two\n");
    const sent = callsOf("ssh_write").map((a) => String.fromCharCode(...(a.data as number[])));
    expect(sent).toEqual(["\x1b[200~ls\n\x1b[201~", "line-one\rline-two\r"]);
  });
});

describe("code sent for the user", () => {
  const written = () =>
    callsOf("ssh_write").map((a) => String.fromCharCode(...(a.data as number[])));

  it("goes at once while the program has bracketed paste on, or when it is one line", async () => {
    connectAnswers("s1");
    const asked: number[] = [];
    const session = open("tab-1", undefined, (n) => (asked.push(n), Promise.resolve(false)));
    await flush();
    term.modes.bracketedPasteMode = true;
    expect(session.handle.sendCode("echo a\ntouch M", false)).toBe(true);
    term.modes.bracketedPasteMode = false;
    expect(session.handle.sendCode("ls -l\n", true)).toBe(true);
    expect(session.handle.sendCode("pwd", true)).toBe(true);
    // One line and blank lines after it: the line waits for Enter.
    expect(session.handle.sendCode("touch M\n\n", false)).toBe(true);
    expect(asked).toEqual([]);
    expect(written()).toEqual(["\x1b[200~echo a\ntouch M\x1b[201~", "ls -l\r", "pwd\r", "touch M"]);
  });

  it.each([
    ["No sends nothing", false, []],
    ["yes sends the lines plain, each to run as it arrives", true, ["echo a\ntouch M\necho b\r"]],
  ])("with bracketed paste off, asks first for several lines: %s", async (_name, answer, sent) => {
    connectAnswers("s1");
    const asked: number[] = [];
    const session = open("tab-1", undefined, (n) => (asked.push(n), Promise.resolve(answer)));
    await flush();
    const result = session.handle.sendCode("echo a\r\ntouch M\necho b\n", true);
    expect(written()).toEqual([]); // nothing before the answer
    expect(await result).toBe(answer);
    expect(asked).toEqual([3]);
    expect(written()).toEqual(sent);
  });

  it("sends nothing when nobody can be asked, or when the session dropped meanwhile", async () => {
    connectAnswers("s1");
    let yes!: (ok: boolean) => void;
    const session = open("tab-1", undefined, () => new Promise((r) => (yes = r)));
    await flush();
    const result = session.handle.sendCode("a\nb", false);
    host.emit("ssh-closed-s1", "closed");
    yes(true);
    expect(await result).toBe(false);
    expect(session.handle.sendCode("a\nb", false)).toBe(false);
    session.dispose();
    connectAnswers("s2");
    const unasked = open("tab-2");
    await flush();
    expect(await unasked.handle.sendCode("a\nb", false)).toBe(false);
    expect(written()).toEqual([]);
    unasked.dispose();
  });
});

describe("working-directory tracking", () => {
  /** The server's answers to sftp_canonicalize; "." is home. */
  function serveDirectories() {
    host.on("sftp_canonicalize", ({ path }) => {
      if (path === ".") return "/home/ann";
      if (["/tmp", "/srv", "/home/ann"].includes(path as string)) return path;
      throw "sftp error: No such file";
    });
  }
  const asked = () => callsOf("sftp_canonicalize").map((a) => [a.sessionId, a.path]);

  it("follows typed and sent lines, not pasted ones, and forgets the session's directory when it ends", async () => {
    connectAnswers("s1");
    serveDirectories();
    const session = open();
    await flush();
    session.paste("cd /srv\r");
    await flush();
    expect(asked()).toEqual([]);
    session.sendText("cd /tm");
    getTerminal("tab-1")!.sendCode("p", true);
    await flush();
    expect(asked()).toEqual([
      ["s1", "."],
      ["s1", "/tmp"],
    ]);
    expect(getShellCwd("s1")).toBe("/tmp");
    host.emit("ssh-closed-s1", "closed");
    expect(getShellCwd("s1")).toBeNull();
  });

  it("keeps what it knew across a reconnect and asks on the new session", async () => {
    connectAnswers("s1", "s2");
    serveDirectories();
    const session = open();
    await flush();
    session.sendText("cd /tmp\r");
    await flush();
    host.emit("ssh-closed-s1", "lost");
    expect(getShellCwd("s1")).toBeNull();
    // Typed while reconnecting: not seen.
    session.sendText("cd /srv\r");
    await vi.advanceTimersByTimeAsync(2_000);
    session.sendText("cd -\r");
    await flush();
    expect(asked().slice(2)).toEqual([["s2", "/home/ann"]]);
    expect(getShellCwd("s2")).toBe("/home/ann");
    session.dispose();
    expect(getShellCwd("s2")).toBeNull();
  });

  it("follows the shell into a folder whose name is not UTF-8 and on from there", async () => {
    connectAnswers("s1");
    // The server's answers carry the bytes of a path that is not UTF-8.
    const cafe = [...Buffer.from("/home/ann/caf"), 0xe9];
    const answerOf = (b: number[]) => ({ path: "(lossy)", pathBytes: b });
    host.on("sftp_canonicalize", ({ pathBytes }) => {
      const asked = JSON.stringify(pathBytes);
      if (asked === JSON.stringify(cafe)) return answerOf(cafe);
      if (asked === JSON.stringify([...cafe, ...Buffer.from("/sub")])) {
        return answerOf([...cafe, ...Buffer.from("/sub")]);
      }
      throw "sftp error: No such file";
    });
    const session = open();
    await flush();
    session.shellReportedCwd("file://box/home/ann/caf%E9");
    expect(getShellCwd("s1")).toBe(textOfBytes(cafe));
    session.sendText("cd sub\r");
    await flush();
    expect(getShellCwd("s1")).toBe(textOfBytes([...cafe, ...Buffer.from("/sub")]));
    session.sendText("cd ..\r");
    await flush();
    expect(getShellCwd("s1")).toBe(textOfBytes(cafe));
    expect(callsOf("sftp_canonicalize")).toEqual([
      {
        sessionId: "s1",
        path: "/home/ann/caf\\xE9/sub",
        pathBytes: [...cafe, ...Buffer.from("/sub")],
      },
      { sessionId: "s1", path: "/home/ann/caf\\xE9", pathBytes: cafe },
    ]);
    session.dispose();
  });

  it("takes OSC 7 reports only once the tab has a session", async () => {
    let answer!: (id: string) => void;
    host.on("ssh_connect", () => new Promise<string>((r) => (answer = r)));
    const session = open();
    session.shellReportedCwd("file://box/tmp");
    answer("s1");
    await flush();
    session.shellReportedCwd("file://box/srv");
    expect(getShellCwd("s1")).toBe("/srv");
    expect(session.cwdTracker.home).toBe("/srv");
    session.dispose();
  });
});

describe("first connect", () => {
  it("sends the profile id and the login, registers the handle and reports the size", async () => {
    connectAnswers("s1");
    term.cols = 100;
    term.rows = 30;
    open("tab-7", { password: "pw" });
    expect(getTerminal("tab-7")?.sessionId).toBeNull();
    await flush();
    expect(callsOf("ssh_connect")).toEqual([{ profileId: "p1", username: null, password: "pw" }]);
    expect(getTerminal("tab-7")).toMatchObject({ sessionId: "s1", connected: true });
    expect(callsOf("ssh_resize")).toEqual([{ sessionId: "s1", cols: 100, rows: 30 }]);
    expect(statuses).toEqual(["connected"]);
    expect(term.focused).toBe(1);
  });

  it("writes the red failed line with the error text as it came and makes no retry", async () => {
    connectAnswers(new Error("ssh error: Authentication failed"));
    open();
    await flush();
    expect(term.text()).toBe(
      "\x1b[31m[connect failed: ssh error: Authentication failed]\x1b[0m\r\n",
    );
    expect(statuses).toEqual(["failed"]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(callsOf("ssh_connect")).toHaveLength(1);
  });
});

describe("output", () => {
  it("hands bytes to the emulator undecoded and acknowledges them after the write callback", async () => {
    connectAnswers("s1");
    open();
    await flush();
    host.emit("ssh-output-s1", [0, 104, 255]);
    host.emit("ssh-output-s1", [105]);
    await flush();
    // Events that arrive together are written together.
    expect(term.writes).toEqual([new Uint8Array([0, 104, 255, 105])]);
    expect(host.acks).toEqual([]);
    term.parsePending();
    expect(host.acks).toEqual([{ sessionId: "s1", bytes: 4 }]);
  });

  it("shows the output that came before the closed event ahead of the closed line", async () => {
    connectAnswers("s1");
    open();
    await flush();
    host.emit("ssh-output-s1", Array.from(new TextEncoder().encode("bye\r\n")));
    host.emit("ssh-closed-s1", "closed");
    expect(term.text()).toBe("bye\r\n\r\n\x1b[33m[connection closed]\x1b[0m\r\n");
  });

  it("writes nothing more once the tab is gone", async () => {
    connectAnswers("s1");
    const session = open();
    await flush();
    host.emit("ssh-output-s1", [65]);
    session.dispose();
    await flush();
    expect(term.writes).toEqual([]);
  });
});

describe("closing and reconnecting", () => {
  it('ends on "closed" with the yellow line and no retries', async () => {
    connectAnswers("s1", "s2");
    open();
    await flush();
    host.emit("ssh-closed-s1", "closed");
    expect(term.text()).toBe("\r\n\x1b[33m[connection closed]\x1b[0m\r\n");
    expect(statuses).toEqual(["connected", "failed"]);
    expect(getTerminal("tab-1")).toMatchObject({ sessionId: "s1", connected: false });
    await vi.advanceTimersByTimeAsync(600_000);
    expect(callsOf("ssh_connect")).toHaveLength(1);
  });

  it("retries after 2, 5, 10, 20, 30 and then every 60 s, and starts again at 2 s after a success", async () => {
    const fail = new Error("ssh error: connection refused");
    connectAnswers("s1", fail, fail, fail, fail, fail, fail, "s2", "s3");
    open();
    await flush();
    host.emit("ssh-closed-s1", "lost");
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(2_000 + 5_000 + 10_000 + 20_000 + 30_000 + 60_000 + 60_000);
    const retries = attemptTimes.slice(1).map((t) => (t - start) / 1000);
    expect(retries).toEqual([2, 7, 17, 37, 67, 127, 187]);
    // Failed retries write nothing; one reconnecting line, then the green one.
    expect(term.text()).toBe(
      "\r\n\x1b[33mConnection lost — reconnecting…\x1b[0m\r\n" +
        "\r\n\x1b[32m[reconnected — a new shell session was started]\x1b[0m\r\n",
    );
    expect(statuses).toEqual(["connected", "reconnecting", "connected"]);
    expect(getTerminal("tab-1")).toMatchObject({ sessionId: "s2", connected: true });
    expect(host.listenerCount("ssh-output-s1")).toBe(0);
    expect(host.listenerCount("ssh-output-s2")).toBe(1);

    host.emit("ssh-closed-s2", "lost");
    const lostAgain = Date.now();
    await vi.advanceTimersByTimeAsync(1_999);
    expect(attemptTimes).toHaveLength(8);
    await vi.advanceTimersByTimeAsync(1);
    expect((attemptTimes[8] - lostAgain) / 1000).toBe(2);
    expect(term.text().match(/reconnecting…/g)).toHaveLength(2);
  });

  it("tells the registry's listeners of the connect, the drop, the reconnect and the tab's end", async () => {
    connectAnswers("s1", "s2");
    const seen: string[] = [];
    const unlisten = onTerminalsChanged(() => {
      const h = getTerminal("tab-1");
      seen.push(h ? `${h.sessionId}:${h.connected}` : "gone");
    });
    const session = open();
    await flush();
    host.emit("ssh-closed-s1", "lost");
    await vi.advanceTimersByTimeAsync(2_000);
    session.dispose();
    unlisten();
    expect(seen).toEqual(["null:false", "s1:true", "s1:false", "s2:true", "s2:false", "gone"]);
  });

  it("sends the login on every reconnect", async () => {
    connectAnswers("s1", "s2");
    open("tab-1", { username: "ann", password: "pw" });
    await flush();
    host.emit("ssh-closed-s1", "lost");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(callsOf("ssh_connect")).toEqual([
      { profileId: "p1", username: "ann", password: "pw" },
      { profileId: "p1", username: "ann", password: "pw" },
    ]);
  });

  it("has the delay table of the retry series", () => {
    expect([0, 1, 2, 3, 4, 5, 6, 50].map(reconnectDelayMs)).toEqual([
      2_000, 5_000, 10_000, 20_000, 30_000, 60_000, 60_000, 60_000,
    ]);
  });
});

describe("disposal", () => {
  it("disconnects a session that a connect still running at close time brings", async () => {
    let answer!: (id: string) => void;
    host.on("ssh_connect", () => new Promise<string>((r) => (answer = r)));
    const session = open();
    await flush();
    session.dispose();
    expect(getTerminal("tab-1")).toBeUndefined();
    answer("late");
    await flush();
    expect(callsOf("ssh_disconnect")).toEqual([{ sessionId: "late" }]);
    expect(host.listenerCount("ssh-output-late")).toBe(0);
    expect(term.writes).toEqual([]);
  });

  it("ignores a connect that fails after close", async () => {
    let fail!: (e: string) => void;
    host.on("ssh_connect", () => new Promise<string>((_, r) => (fail = r)));
    const session = open();
    await flush();
    session.dispose();
    fail("ssh error: timed out");
    await flush();
    expect(term.writes).toEqual([]);
    expect(statuses).toEqual([]);
  });

  it("cancels a pending retry and disconnects the old session", async () => {
    connectAnswers("s1", "s2");
    const session = open();
    await flush();
    host.emit("ssh-closed-s1", "lost");
    session.dispose();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(callsOf("ssh_connect")).toHaveLength(1);
    expect(callsOf("ssh_disconnect")).toEqual([{ sessionId: "s1" }]);
    expect(host.listenerCount("ssh-closed-s1")).toBe(0);
  });
});
