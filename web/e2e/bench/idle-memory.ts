// Benchmark, not a test: run on demand with scripts/day-bench.sh, never in
// CI. What the program costs while its user only looks:
// - idle CPU: one connected tab at a bash prompt, 15 s after the last input,
//   then the CPU of all the app's processes (main, web and network) over
//   QUARNEL_BENCH_IDLE_SECONDS, with the terminal focused and with the
//   window not focused; beside xterm running OpenSSH's ssh to the same
//   server, measured the same way in the same run;
// - memory after closing tabs: QUARNEL_BENCH_ROUNDS rounds of opening
//   QUARNEL_BENCH_TABS tabs on the test server, running a command in each
//   and closing them all; the PSS of the app's processes with the tabs open
//   and 20 s after each round's last close, and what each round left beyond
//   the first.
//
// Measured here (Xvfb, software GL, 8 busy cores):
// - Idle CPU, terminal focused: 11.9-12.1% of a core before the cursor
//   followed the desktop's blink timeout, 1.4-2.9% after it (main
//   0.6-1.2%, web 0.8-1.7%), 6.8% with gtk-cursor-blink=false; 0.70-1.23%
//   once the web engine's own caret is kept steady too (below), 0.70% with
//   blinking off, and then at most 0.1% above the same run's figure with
//   the window not focused (0.9-1.13% in those runs, 0.1-0.5% in quieter
//   ones: a remainder that comes with the machine's load, not with the
//   focus, much of it in threads that end within the window). xterm + ssh
//   0.00%. A blink was a whole WebGL frame and composite: the web
//   process's llvmpipe threads took about 40 ms of CPU a blink.
//   The rest, while the terminal had the focus, was the web engine's caret
//   in the emulator's hidden text area: the engine blinks it by GTK's
//   gtk-cursor-blink-time for as long as the field has the focus (it takes
//   no timeout), and each blink is a rendering update that starts the
//   display's refresh clock in the main process (its VBlankMonitor thread
//   0.4-0.6%, IPC threads 0.3%, the web process's compositor 0.4-1%); with
//   gtk-cursor-blink=false the engine redraws its caret at every refresh
//   (6.8%). Per thread (the benchmark prints the busiest): with a blink
//   time of an hour the VBlankMonitor and IPC threads took nothing. No
//   timer or poll of the host's own runs meanwhile (its threads took
//   0.05% or less). The page now asks the host (engine.caret_blink) for a
//   steady engine caret while no terminal cursor blinks.
//   QUARNEL_BENCH_GTK_SETTINGS="gtk-cursor-blink=false" (lines parted by
//   ";") runs the app with those GTK settings.
// - An open tab costs about 16 MiB of anonymous memory, nearly all in the
//   web process (12 tabs: 251 -> 467 MiB); its canvases' pixels are 0.2 MiB
//   of it (an inactive tab is not drawn). A closed tab's emulator, GL
//   context, elements and prompt editor are all collectable, but the web
//   engine collects only as the page allocates, so 20 s after closing all
//   12 the memory was what it was with them open, and rounds left 26-33
//   MiB each. A collection 2 s after the last close, with the freed memory
//   given back, left 4.7 MiB a round over 10 rounds (PSS 9.4), single
//   rounds -5 to +21 MiB apart: the JavaScript heap held the same 268-270
//   thousand objects (28-34 MB) round after round, but the C library's heap
//   of the web process's main thread rose and fell by up to 27 MiB between
//   rounds, with the engine's caches (styles, fonts and glyphs, decoded
//   images, compiled scripts, painting buffers) filled by the tabs that had
//   drawn. The host's code in the web process now also runs the release
//   the engine runs under critical memory pressure (caches dropped, its own
//   collection soon after): 20 s after closing, the app is 70-120 MiB below
//   its figure with 12 tabs open, and over 10 rounds each round after the
//   first leaves -0.6 MiB on average (the same, run at once instead of
//   soon: 1.4 MiB; single rounds still up to 30 MiB apart); the main
//   process keeps about 0.4 MiB a round. The release holds the page's main
//   thread for 0.3-0.5 s (this machine at a load average of 15; at once,
//   0.9-1.3 s), so the page waits for 2 s without a key, click or scroll.
//   Before the release, painting on the CPU
//   (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1), no JIT, one malloc arena or a
//   fixed mmap threshold each changed the size, not the growth; nor did the
//   DOM renderer in place of WebGL (6.3 MiB a round) or no command typed. The one object kept is the last-made markdown editor: Vditor
//   holds its resize callback in a module variable until the next editor
//   is made.
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, it } from "vitest";
import { By, type WebDriver } from "selenium-webdriver";
import { type AppHarness } from "../harness";
import { startSshd, writeAskpass, type TestSshd } from "../sshd";
import {
  MiB,
  createPasswordProfile,
  openProfile,
  typeInTerminal,
  waitForScreen,
} from "../terminal-helpers";
import { startAppForInput, xdotool } from "../x11";
import {
  appProcessNames,
  busiestThreads,
  clickIntoTerminal,
  cpuShares,
  showShares,
  sleep,
  startXtermSsh,
  threadCpuSeconds,
} from "./costs";

const IDLE_SECONDS = Number(process.env.QUARNEL_BENCH_IDLE_SECONDS ?? 30);
const SETTLE_SECONDS = 15;
const ROUNDS = Number(process.env.QUARNEL_BENCH_ROUNDS ?? 10);
const TABS = Number(process.env.QUARNEL_BENCH_TABS ?? 12);
const AFTER_CLOSE_SECONDS = 20;
/** "cpu" or "memory" runs that part alone. */
const PART = process.env.QUARNEL_BENCH_PART ?? "";
/** The desktop's GTK settings for the app, lines parted by ";" (none by default). */
const GTK_SETTINGS = process.env.QUARNEL_BENCH_GTK_SETTINGS ?? "";

let sshd: TestSshd;
// A program that gives OpenSSH's client the test user's password.
let askpassFile: ReturnType<typeof writeAskpass> | undefined;
let askpass = "";

beforeAll(async () => {
  sshd = await startSshd();
  askpassFile = writeAskpass();
  askpass = askpassFile.path;
});
afterAll(() => {
  sshd?.stop();
  askpassFile?.remove();
});

async function activeTabCount(d: WebDriver): Promise<number> {
  return (await d.executeScript(
    `return document.querySelectorAll(".tab-bar .tab").length`,
  )) as number;
}

/** Closes every tab through its × and, for a connected one, the confirmation's Close. */
async function closeAllTabs(d: WebDriver): Promise<void> {
  for (;;) {
    const tabs = await d.findElements(By.css(".tab-bar .tab .tab-close"));
    if (tabs.length === 0) return;
    const before = tabs.length;
    await tabs[tabs.length - 1]!.click();
    const confirm = await d.findElements(By.css(".modal .modal-actions .btn-primary"));
    if (confirm.length > 0) await confirm[0]!.click();
    await d.wait(async () => (await activeTabCount(d)) < before, 10_000);
  }
}

/**
 * The app, its window activated, with QUARNEL_BENCH_GTK_SETTINGS (lines of
 * GTK's settings file, e.g. "gtk-cursor-blink=false") as its desktop's
 * settings when given.
 */
async function openApp(): Promise<{ app: AppHarness; win: string }> {
  let home: string | undefined;
  if (GTK_SETTINGS !== "") {
    home = mkdtempSync(join(tmpdir(), "quarnel-e2e-"));
    mkdirSync(join(home, "config", "gtk-3.0"), { recursive: true });
    writeFileSync(
      join(home, "config", "gtk-3.0", "settings.ini"),
      `[Settings]\n${GTK_SETTINGS.replaceAll(";", "\n")}\n`,
    );
  }
  const started = await startAppForInput({ home });
  await started.app.driver.manage().setTimeouts({ script: 120_000 });
  await createPasswordProfile(started.app.driver, "Bench", sshd.port);
  return started;
}

async function idleCpu(lines: string[]): Promise<void> {
  const {
    xterm,
    win: xtermWin,
    processes: xtermProcesses,
  } = await startXtermSsh(sshd.port, askpass);
  const { app, win } = await openApp();
  try {
    const d = app.driver;
    await openProfile(d, "Bench");
    const processes = appProcessNames(app.home);

    await clickIntoTerminal(d, win);
    await xdotool("mousemove", "0", "0");
    await sleep(SETTLE_SECONDS * 1000);
    const threadsBefore = threadCpuSeconds(processes);
    const focused = await cpuShares(processes, IDLE_SECONDS);
    const focusedThreads = busiestThreads(threadsBefore, threadCpuSeconds(processes), IDLE_SECONDS);

    // The first seconds after a key: the cursor blinks as set.
    await typeInTerminal(d, "true");
    const typing = await cpuShares(processes, 5);

    await xdotool("windowactivate", "--sync", xtermWin);
    await sleep(SETTLE_SECONDS * 1000);
    const unfocused = await cpuShares(processes, IDLE_SECONDS);

    // xterm with the focus, its shell at a prompt.
    await sleep(SETTLE_SECONDS * 1000);
    const xtermShares = await cpuShares(xtermProcesses, IDLE_SECONDS);

    lines.push(
      `idle CPU, one connected tab at a bash prompt, ${SETTLE_SECONDS} s after the last input, over ${IDLE_SECONDS} s:`,
      `  app, terminal focused          ${showShares(focused)}`,
      `    its busiest threads: ${focusedThreads}`,
      `  app, window not focused        ${showShares(unfocused)}`,
      `  xterm + ssh, focused           ${showShares(xtermShares)}`,
      `  app, the 5 s right after a command was typed  ${showShares(typing)}`,
    );
  } finally {
    await app.stop();
    xterm.kill();
  }
}

/**
 * The memory of the app's processes from their smaps_rollup: PSS (shared
 * pages split among their users, so it moves with what other programs on
 * the machine map) and anonymous memory (heaps, the JavaScript heap, the
 * software GL's buffers: what a leak grows), in bytes, with each process's
 * share.
 */
interface Memory {
  pss: number;
  anon: number;
  parts: { name: string; pss: number; anon: number }[];
}

function memory(home: string): Memory {
  const m: Memory = { pss: 0, anon: 0, parts: [] };
  for (const { pid, name } of appProcessNames(home)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
      const kb = (field: string) =>
        Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0) * 1024;
      const part = { name, pss: kb("Pss"), anon: kb("Anonymous") };
      m.parts.push(part);
      m.pss += part.pss;
      m.anon += part.anon;
    } catch {
      // gone meanwhile
    }
  }
  return m;
}

const mib = (bytes: number) => (bytes / MiB).toFixed(0);
const showMem = (m: Memory) =>
  `anon ${mib(m.anon)} MiB (` +
  m.parts.map((p) => `${p.name} ${mib(p.anon)}`).join(", ") +
  `), PSS ${mib(m.pss)} MiB`;

/** Opens TABS tabs on the test server and runs a command with some output in each. */
async function openTabs(d: WebDriver): Promise<void> {
  for (let tab = 0; tab < TABS; tab++) {
    await openProfile(d, "Bench");
    await typeInTerminal(d, "ls -l /usr/bin | head -n 300; echo listed-$((6*7))");
    await waitForScreen(d, /listed-42\n[^\n]*\$ *$/);
  }
}

async function memoryRounds(lines: string[]): Promise<void> {
  const { app } = await openApp();
  try {
    const d = app.driver;
    const start = memory(app.home);
    lines.push(
      `memory of the app's processes, ${ROUNDS} rounds of ${TABS} tabs, a command run in each, all closed:`,
      `  before the first round   ${showMem(start)}`,
    );
    const after: Memory[] = [];
    const open: Memory[] = [];
    for (let round = 1; round <= ROUNDS; round++) {
      await openTabs(d);
      const withTabs = memory(app.home);
      open.push(withTabs);
      await closeAllTabs(d);
      await sleep(AFTER_CLOSE_SECONDS * 1000);
      const closed = memory(app.home);
      after.push(closed);
      const growth =
        round > 1
          ? `; since round 1: anon ${((closed.anon - after[0]!.anon) / MiB).toFixed(1)} MiB, ` +
            `PSS ${((closed.pss - after[0]!.pss) / MiB).toFixed(1)} MiB`
          : "";
      lines.push(
        `  round ${String(round).padStart(2)}: ${TABS} tabs open: ${showMem(withTabs)}`,
        `            ${AFTER_CLOSE_SECONDS} s after closing: ${showMem(closed)}${growth}`,
      );
    }
    const perRound = (key: "anon" | "pss") =>
      ROUNDS > 1 ? ((after.at(-1)![key] - after[0]![key]) / (ROUNDS - 1) / MiB).toFixed(2) : "-";
    // The first round's tabs come on a page that had none; in later rounds
    // the collector gives back earlier rounds' memory at times of its own.
    const perTab = (key: "anon" | "pss") => ((open[0]![key] - start[key]) / TABS / MiB).toFixed(1);
    lines.push(
      `  each round after the first left on average: anon ${perRound("anon")} MiB, PSS ${perRound("pss")} MiB`,
      `  an open tab costs (the first round's ${TABS} tabs open minus before them): anon ${perTab("anon")} MiB, PSS ${perTab("pss")} MiB`,
    );
    await openTabs(d);
    const full = memory(app.home);
    // The pixels of the terminals' canvases (the WebGL renderer's drawing
    // buffers and the link layer's): gone once each canvas has no size.
    const canvases = (await d.executeScript(
      `let n = 0;
       for (const c of document.querySelectorAll(".terminal-view canvas")) { c.width = 0; c.height = 0; n++; }
       return n;`,
    )) as number;
    await sleep(3_000);
    const noPixels = memory(app.home);
    const inCanvases = (full.anon - noPixels.anon) / TABS / MiB;
    lines.push(
      `  of an open tab's memory, its ${(canvases / TABS).toFixed(1)} canvases' pixels take anon ${inCanvases.toFixed(1)} MiB ` +
        `(the rest: the emulator's buffer, the page's objects and elements, the prompt editor)`,
    );
  } finally {
    await app.stop();
  }
}

describe("what the app costs while its user only looks", () => {
  it("prints idle CPU beside xterm + ssh, and memory over rounds of tabs", async () => {
    const lines: string[] = [];
    if (PART !== "memory") await idleCpu(lines);
    if (PART !== "cpu") await memoryRounds(lines);
    console.log(lines.join("\n"));
  });
});
