// A private OpenSSH server on 127.0.0.1 for end-to-end tests: its own host
// key, a free port, a dedicated test user with a password, and a loopback
// TCP proxy in front of it that a test can cut and restore.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  chmodSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { connect, createServer, Socket, type Server } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const TEST_USER = "quarnel-e2e";
// The test user exists only for these tests. Its random password is made
// once per machine and kept in a file only root can read, so runs that
// overlap (several checkouts testing at once) agree on it instead of each
// resetting it under the others.
function sharedPassword(): string {
  const dir = join(tmpdir(), "quarnel-e2e-state");
  const file = join(dir, "password");
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  try {
    return readFileSync(file, "utf8");
  } catch {
    // Written beside, then linked into place: link refuses to replace, so
    // the first writer wins and nobody reads a half-written file.
    const draft = join(dir, `draft-${process.pid}-${randomBytes(4).toString("hex")}`);
    writeFileSync(draft, `e2e-${randomBytes(12).toString("hex")}`, { mode: 0o600 });
    try {
      linkSync(draft, file);
    } catch {
      // Another run linked its password first; use that one.
    }
    rmSync(draft, { force: true });
    return readFileSync(file, "utf8");
  }
}
export const TEST_PASSWORD = sharedPassword();

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const a = srv.address();
      const port = typeof a === "object" && a ? a.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

function ensureUser(): void {
  try {
    execFileSync("id", [TEST_USER], { stdio: "ignore" });
  } catch {
    execFileSync("useradd", ["-m", "-s", "/bin/bash", TEST_USER]);
  }
  execFileSync("chpasswd", [], { input: `${TEST_USER}:${TEST_PASSWORD}\n` });
}

async function waitForPort(port: number, ms: number): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise<boolean>((resolve) => {
      const s = new Socket();
      s.once("connect", () => (s.destroy(), resolve(true)));
      s.once("error", () => resolve(false));
      s.connect(port, "127.0.0.1");
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`sshd did not listen on ${port}`);
}

export interface TestSshd {
  port: number;
  stop(): void;
}

export interface SshdOptions {
  /** The command of the "sftp" subsystem (a scripted server); OpenSSH's own by default. */
  sftpSubsystem?: string;
}

/**
 * A program that gives OpenSSH's client the test user's password (its
 * SSH_ASKPASS), in a folder of its own that `remove` deletes.
 */
export function writeAskpass(): { path: string; remove(): void } {
  const dir = mkdtempSync(join(tmpdir(), "quarnel-askpass-"));
  const path = join(dir, "askpass");
  writeFileSync(path, `#!/bin/sh\nprintf '%s\\n' '${TEST_PASSWORD}'\n`);
  chmodSync(path, 0o700);
  return { path, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export async function startSshd(options: SshdOptions = {}): Promise<TestSshd> {
  ensureUser();
  mkdirSync("/run/sshd", { recursive: true });
  const dir = mkdtempSync(join(tmpdir(), "quarnel-sshd-"));
  const hostKey = join(dir, "host_ed25519");
  execFileSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-f", hostKey]);
  const port = await freePort();
  const config = join(dir, "sshd_config");
  writeFileSync(
    config,
    [
      `Port ${port}`,
      "ListenAddress 127.0.0.1",
      `HostKey ${hostKey}`,
      `PidFile ${join(dir, "sshd.pid")}`,
      "PasswordAuthentication yes",
      "KbdInteractiveAuthentication no",
      "PubkeyAuthentication yes",
      "UsePAM yes",
      "PrintMotd no",
      `AllowUsers ${TEST_USER}`,
      `Subsystem sftp ${options.sftpSubsystem ?? "internal-sftp"}`,
      "",
    ].join("\n"),
  );
  execFileSync("/usr/sbin/sshd", ["-t", "-f", config]);
  // The parent-death signal ends the server with the test process even when
  // a hook times out before stop() runs.
  const child: ChildProcess = spawn(
    "/usr/bin/setpriv",
    ["--pdeathsig", "TERM", "/usr/sbin/sshd", "-D", "-f", config, "-E", join(dir, "log")],
    {
      stdio: "ignore",
    },
  );
  const stop = () => void child.kill();
  process.once("exit", stop);
  await waitForPort(port, 10_000);
  return {
    port,
    stop: () => {
      process.off("exit", stop);
      stop();
    },
  };
}

/**
 * A TCP proxy on loopback, optionally pacing one direction; `cut` drops every
 * connection and refuses new ones until `restore`.
 */
export interface Proxy {
  port: number;
  cut(): void;
  restore(): void;
  close(): void;
  /** How many connections it has refused since it was started. */
  refused(): number;
}

export interface ProxyOptions {
  /** Paces what the app sends to the server to this many bytes a second (a slow uplink). */
  upBytesPerSecond?: number;
}

/**
 * Copies `from` into `to` at most `bytesPerSecond`, in 50 ms steps; `from` is
 * paused while 64 KiB wait, so neither side's buffers absorb the pacing.
 */
function pace(from: Socket, to: Socket, bytesPerSecond: number) {
  const waiting: Buffer[] = [];
  let waitingBytes = 0;
  from.on("data", (chunk: Buffer) => {
    waiting.push(chunk);
    waitingBytes += chunk.length;
    if (waitingBytes >= 64 * 1024) from.pause();
  });
  const step = setInterval(() => {
    let budget = Math.ceil(bytesPerSecond / 20);
    while (budget > 0 && waiting.length > 0) {
      const head = waiting[0];
      const part = head.subarray(0, budget);
      if (part.length === head.length) waiting.shift();
      else waiting[0] = head.subarray(budget);
      to.write(part);
      budget -= part.length;
      waitingBytes -= part.length;
    }
    if (waitingBytes < 64 * 1024) from.resume();
  }, 50);
  from.on("close", () => clearInterval(step));
  to.on("close", () => clearInterval(step));
}

export async function startProxy(targetPort: number, options: ProxyOptions = {}): Promise<Proxy> {
  const sockets = new Set<Socket>();
  let open = true;
  let refused = 0;
  const server: Server = createServer((client) => {
    if (!open) {
      refused++;
      client.destroy();
      return;
    }
    const upstream = connect(targetPort, "127.0.0.1");
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on("close", () => sockets.delete(s));
      s.on("error", () => {});
    }
    if (options.upBytesPerSecond) pace(client, upstream, options.upBytesPerSecond);
    else client.pipe(upstream);
    upstream.pipe(client);
    client.on("close", () => upstream.destroy());
    upstream.on("close", () => client.destroy());
  });
  const port = await new Promise<number>((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      const a = server.address();
      resolve(typeof a === "object" && a ? a.port : 0);
    }),
  );
  return {
    port,
    cut() {
      open = false;
      for (const s of sockets) s.destroy();
    },
    restore() {
      open = true;
    },
    close() {
      open = false;
      for (const s of sockets) s.destroy();
      server.close();
    },
    refused: () => refused,
  };
}
