// What the benchmarks read of the processes they watch: CPU time (the whole
// process and each thread) and private memory from /proc, the app's
// processes by name, and xterm running OpenSSH's ssh to the test server as
// the program to compare with. Used by the benchmarks alone.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { type WebDriver } from "selenium-webdriver";
import { TEST_USER } from "../sshd";
import { appProcesses } from "../terminal-helpers";
import { waitFor, windowsNamed, xdotool } from "../x11";

export interface Proc {
  pid: number;
  name: string;
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** CPU seconds (user + system, its threads included) a process has used so far; 0 once gone. */
export function cpuSeconds(pid: number): number {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return 0;
  }
}

/** Each process's share of one core over `seconds`, by name. */
export async function cpuShares(
  processes: Proc[],
  seconds: number,
): Promise<{ name: string; percent: number }[]> {
  const before = processes.map((p) => cpuSeconds(p.pid));
  const start = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - start) / 1000;
  return processes.map((p, i) => ({
    name: p.name,
    percent: ((cpuSeconds(p.pid) - before[i]!) / elapsed) * 100,
  }));
}

/** CPU seconds so far of each thread of the processes, by "process/thread name (tid)". */
export function threadCpuSeconds(processes: Proc[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const p of processes) {
    let tids: string[] = [];
    try {
      tids = readdirSync(`/proc/${p.pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${p.pid}/task/${tid}/stat`, "latin1");
        const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        out.set(`${p.name}/${comm} (${tid})`, (Number(fields[11]) + Number(fields[12])) / 100);
      } catch {
        // gone meanwhile
      }
    }
  }
  return out;
}

/** The threads that took the most CPU between two readings, as shares of a core. */
export function busiestThreads(
  before: Map<string, number>,
  after: Map<string, number>,
  seconds: number,
): string {
  return [...after]
    .map(([name, cpu]) => ({ name, percent: ((cpu - (before.get(name) ?? 0)) / seconds) * 100 }))
    .filter((t) => t.percent >= 0.05)
    .sort((a, b) => b.percent - a.percent)
    .slice(0, 8)
    .map((t) => `${t.name} ${t.percent.toFixed(2)}%`)
    .join(", ");
}

export const totalPercent = (shares: { percent: number }[]) =>
  shares.reduce((sum, s) => sum + s.percent, 0);

export const showShares = (shares: { name: string; percent: number }[]) =>
  `${totalPercent(shares).toFixed(2)}% of a core (` +
  shares.map((s) => `${s.name} ${s.percent.toFixed(2)}%`).join(", ") +
  ")";

/** The app's processes: "main", and WebKit's by their executables' names. */
export function appProcessNames(home: string): Proc[] {
  return appProcesses(home).map(({ pid, exe }) => ({
    pid,
    name: exe.endsWith("/quarnel-shell") ? "main" : exe.split("/").pop()!,
  }));
}

/** Memory a process alone holds (Private_Clean + Private_Dirty of its smaps_rollup), in bytes; 0 once gone. */
export function privateBytes(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
    const kb = (field: string) =>
      Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0) * 1024;
    return kb("Private_Clean") + kb("Private_Dirty");
  } catch {
    return 0;
  }
}

export function childrenOf(pid: number): number[] {
  try {
    const text = readFileSync(`/proc/${pid}/task/${pid}/children`, "latin1").trim();
    return text === "" ? [] : text.split(" ").map(Number);
  } catch {
    return [];
  }
}

/** The X server of this display (Xvfb under xvfb-run), if it can be found. */
export function xServer(): Proc | undefined {
  const display = process.env.DISPLAY ?? "";
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const args = readFileSync(`/proc/${entry}/cmdline`, "latin1").split("\0");
      if (args[0]?.endsWith("Xvfb") && args.includes(display)) {
        return { pid: Number(entry), name: "X server" };
      }
    } catch {
      // gone meanwhile
    }
  }
  return undefined;
}

/**
 * OpenSSH's client to the test user on the test server, with a terminal and
 * a password (its askpass) alone, trusting the throwaway host key: the
 * arguments before the command.
 */
export const sshToTestUser = (port: number) => [
  "-tt",
  "-o",
  "StrictHostKeyChecking=no",
  "-o",
  "UserKnownHostsFile=/dev/null",
  "-o",
  "PubkeyAuthentication=no",
  "-o",
  "LogLevel=ERROR",
  "-p",
  String(port),
  `${TEST_USER}@127.0.0.1`,
];

export interface XtermSsh {
  xterm: ChildProcess;
  win: string;
  /** xterm and the ssh it runs. */
  processes: Proc[];
}

/**
 * xterm running OpenSSH's ssh to the test server (password from `askpass`),
 * the remote side running `command` (an interactive bash when none), with
 * its window; resolves once the remote command has started.
 */
export async function startXtermSsh(
  port: number,
  askpass: string,
  command = "bash -i",
  tag = "idle",
): Promise<XtermSsh> {
  const title = `bench-xterm-${tag}-${process.pid}`;
  const ready = `/tmp/bench-ready-${tag}-${process.pid}`;
  rmSync(ready, { force: true });
  const xterm = spawn(
    "xterm",
    [
      "-T",
      title,
      "-geometry",
      "160x45",
      "-e",
      "ssh",
      ...sshToTestUser(port),
      // The command, after a mark that tells the benchmark it runs.
      `touch ${ready}; exec ${command}`,
    ],
    {
      stdio: "ignore",
      env: { ...process.env, SSH_ASKPASS: askpass, SSH_ASKPASS_REQUIRE: "force" },
    },
  );
  const win = await waitFor("the xterm window", async () => (await windowsNamed(title))[0]);
  await waitFor(
    "the command under xterm's ssh",
    async () => (existsSync(ready) ? true : null),
    20_000,
  );
  rmSync(ready, { force: true });
  const processes = [
    { pid: xterm.pid!, name: "xterm" },
    ...childrenOf(xterm.pid!).map((pid) => ({ pid, name: "ssh" })),
  ];
  return { xterm, win, processes };
}

/** The terminal of the active tab given the keyboard by a real click into it. */
export async function clickIntoTerminal(d: WebDriver, win: string): Promise<void> {
  const point = (await d.executeScript(
    `const view = [...document.querySelectorAll(".terminal-view")].find((v) => v.style.display !== "none");
     const r = view.querySelector(".terminal-container").getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
  )) as { x: number; y: number };
  await xdotool("windowactivate", "--sync", win);
  await xdotool("mousemove", "--window", win, point.x, point.y);
  await xdotool("click", "1");
  await d.wait(
    async () =>
      (await d.executeScript(
        `return document.activeElement?.classList.contains("xterm-helper-textarea") && document.hasFocus()`,
      )) === true,
    5_000,
    "the terminal never took the keyboard",
  );
}
