// Follows a tab's shell directory from what the user types (cd, pushd and
// popd lines, confirmed on the server) and from the shell's own OSC 7
// reports. It is an estimate: it never asks the shell, so scripts, compound
// lines and commands recalled from the history leave it behind until the
// next line it recognises or the next report.
import { setShellCwd } from "../events/shellCwd";
import { invoke } from "../host";
import { fromServer, pathArgs, percentDecoded } from "../lib/serverNames";

/** Folds "." and ".." and repeated slashes by text alone; always absolute. */
export function normalizePath(p: string): string {
  const kept: string[] = [];
  for (const part of p.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") kept.pop();
    else kept.push(part);
  }
  return "/" + kept.join("/");
}

const osc7Payload = /^file:\/\/[^/]*(\/[^]*)$/;

/**
 * The directory of an OSC 7 payload ("file://host/path", percent-encoded):
 * the path's bytes, also those that are not UTF-8 (lib/serverNames); empty
 * for any other form or a malformed escape.
 */
export function osc7Path(payload: string): string {
  const m = osc7Payload.exec(payload);
  return (m && percentDecoded(m[1]!)) ?? "";
}

type Command = "cd" | "pushd" | "popd";

const ws = "\\p{White_Space}";
const commandLine = new RegExp(`^${ws}*(cd|pushd|popd)(?:${ws}+([^]*?))?${ws}*$`, "u");
const compound = /[;&|]/;

/** The command and argument of a directory-changing line, or null. */
export function parseCommandLine(line: string): { command: Command; argument: string } | null {
  const m = commandLine.exec(line);
  if (!m) return null;
  let argument = m[2] ?? "";
  const quote = argument[0];
  if (argument.length >= 2 && (quote === "'" || quote === '"') && argument.endsWith(quote)) {
    argument = argument.slice(1, -1);
  }
  if (compound.test(argument)) return null;
  return { command: m[1] as Command, argument };
}

const ESC = "\x1b";
const isFinal = (c: string) => /^[A-Za-z~]$/.test(c);

export type Canonicalize = (sessionId: string, path: string) => Promise<string>;

/** A resolved path as the command answers it: a text, or a text with the bytes it stands for. */
type CanonicalAnswer = string | { path: string; pathBytes: number[] };

/**
 * The server's absolute, resolved form of `path` on the session's SFTP
 * channel; paths keep the server's bytes (lib/serverNames).
 */
export async function sftpCanonicalize(sessionId: string, path: string): Promise<string> {
  const answer = await invoke<CanonicalAnswer>("sftp_canonicalize", {
    sessionId,
    ...pathArgs("path", path),
  });
  return typeof answer === "string" ? answer : fromServer(answer.path, answer.pathBytes);
}

export class ShellCwdTracker {
  line = "";
  cwd: string | null = null;
  home: string | null = null;
  prevDir: string | null = null;
  stack: string[] = [];
  /** Resolutions run on this chain one at a time, in the order of the lines. */
  chain: Promise<void> = Promise.resolve();

  constructor(
    private readonly getSessionId: () => string | null,
    private readonly canonicalize: Canonicalize,
  ) {}

  /** A piece of the terminal's input, as it goes to the shell. */
  feed(text: string): void {
    for (let i = 0; i < text.length; i++) {
      const c = text[i]!;
      if (c === ESC) {
        // Skip the sequence up to its final letter or "~" (or the piece's end).
        i++;
        while (i < text.length && !isFinal(text[i]!)) i++;
      } else if (c === "\r") {
        const done = this.line;
        this.line = "";
        this.handleLine(done);
      } else if (c === "\x7f" || c === "\b") {
        this.line = this.line.slice(0, -1);
      } else if (c === "\x03" || c === "\x15") {
        this.line = "";
      } else if (c >= " ") {
        this.line += c;
      }
    }
  }

  handleLine(line: string): void {
    const sessionId = this.getSessionId();
    if (sessionId === null) return;
    const parsed = parseCommandLine(line);
    if (!parsed) return;
    const run = () => this.resolve(sessionId, parsed.command, parsed.argument);
    this.chain = this.chain.then(run).catch(() => {});
  }

  async resolve(sessionId: string, command: Command, argument: string): Promise<void> {
    if (this.home === null) {
      try {
        this.home = await this.canonicalize(sessionId, ".");
      } catch {
        return;
      }
      this.cwd ??= this.home;
    }
    const target = this.target(command, argument);
    if (target === null) return;
    let dir: string;
    try {
      dir = await this.canonicalize(sessionId, normalizePath(target));
    } catch {
      return;
    }
    const moved = this.cwd !== null && this.cwd !== dir;
    if (command === "pushd" && moved) this.stack.push(this.cwd!);
    if (moved) this.prevDir = this.cwd;
    this.cwd = dir;
    setShellCwd(sessionId, dir);
  }

  /** A directory reported by the shell itself. */
  noteExternalCwd(path: string): void {
    const p = normalizePath(path);
    if (this.cwd !== null && this.cwd !== p) this.prevDir = this.cwd;
    this.cwd = p;
    this.home ??= p;
  }

  private target(command: Command, argument: string): string | null {
    if (command === "popd") return this.stack.pop() ?? null;
    if (argument === "") return command === "cd" ? this.home : null;
    if (argument === "-") return this.prevDir;
    if (argument.startsWith("/")) return argument;
    if (argument === "~" || argument.startsWith("~/")) return this.home + argument.slice(1);
    if (this.cwd === null) return null;
    return this.cwd.replace(/\/+$/, "") + "/" + argument;
  }
}
