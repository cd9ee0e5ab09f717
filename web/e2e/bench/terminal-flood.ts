// Benchmark, not a test: run on demand with scripts/terminal-bench.sh, never
// in CI. Terminal output of the real app through a real SSH session beside
// xterm alone: the same emulator instance and WebGL renderer in the same web
// view, fed `y\r\n` directly with 16 writes of 64 KiB in flight. Prints both
// rates and their ratio (min / median / max of interleaved runs) at the
// default and at the smallest window size (after an un-timed flood of each
// kind), with the page main thread's CPU per MiB (from the Enter on a typed
// command: typing it is printed apart); xterm alone again fed
// writes of the app's size (256 KiB), and while four busy processes keep
// other cores occupied, as the session's own processes do during the app's
// flood; OpenSSH's `ssh -tt` taking the same flood from the same server to
// /dev/null (what the server's pseudo-terminal gives a client that draws
// nothing); the share of the app's flood in which its emulator had nothing
// to parse (waiting for output); the delivery alone (the session's output
// with the emulator's parse left out); then the web process's memory during
// a 64 MiB flood of each kind (a fresh app for each) and 30 s after it.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, it } from "vitest";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import { startApp, type AppHarness } from "../harness";
import { startSshd, writeAskpass, type TestSshd } from "../sshd";
import { sshToTestUser } from "./costs";
import {
  ACTIVE_TERM_JS,
  MiB,
  appMemory,
  appProcesses,
  createPasswordProfile,
  openProfile,
  terminalInput,
  waitForScreen,
} from "../terminal-helpers";

/**
 * 12 MB a run. The page main thread's CPU per MiB follows its page faults,
 * which come and go with the engine's collections: with 6 MB runs the ratio
 * of the app's to xterm alone's spread over 0.9-1.4 within one set of five,
 * with 12 MB runs over 1.0-1.13.
 */
const LINES = Number(process.env.QUARNEL_BENCH_LINES ?? 4_000_000);
const RUNS = Number(process.env.QUARNEL_BENCH_RUNS ?? 5);
const WARM_UP_LINES = 300_000;
/** QUARNEL_BENCH_MEMORY=0 leaves the memory floods out (rates only). */
const MEMORY = process.env.QUARNEL_BENCH_MEMORY !== "0";
const FLOOD_BYTES = 64 * MiB;
/** The size of the app's own emulator writes in a flood: OUTPUT_WRITE_BYTES of terminal/outputBatcher.ts, which these tests may not import. */
const APP_WRITE_BYTES = 256 * 1024;
const SIZES = [
  { name: "default 1280x800", width: 1280, height: 800 },
  { name: "small 800x500", width: 800, height: 500 },
];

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

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function openApp(): Promise<AppHarness> {
  const app = await startApp();
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
  await createPasswordProfile(app.driver, "Bench", sshd.port);
  await openProfile(app.driver, "Bench");
  return app;
}

/**
 * Counts the active emulator's line feeds from now on: window.__bench. Also
 * adds up the time the emulator had nothing left to parse between the first
 * and the last line feed (its writes are wrapped once; their callbacks count).
 */
async function countLineFeeds(d: WebDriver): Promise<void> {
  await d.executeScript(`${ACTIVE_TERM_JS}
    const term = activeTerm();
    window.__bench?.sub.dispose();
    const b = { lines: 0, first: 0, last: 0, unparsed: 0, idleSince: 0, idle: 0, gaps: 0 };
    b.sub = term.onLineFeed(() => {
      const now = performance.now();
      if (b.lines++ === 0) b.first = now;
      b.last = now;
    });
    window.__bench = b;
    if (!term.__benchWrite) {
      const write = term.write.bind(term);
      term.__benchWrite = write;
      term.write = (data, parsed) => {
        const w = window.__bench;
        if (w.unparsed++ === 0 && w.idleSince > 0) {
          w.idle += performance.now() - w.idleSince;
          w.gaps++;
        }
        write(data, () => {
          if (--w.unparsed === 0 && w.lines > 0) w.idleSince = performance.now();
          if (parsed) parsed();
        });
      };
    }`);
}

/** Of the last run: the share of its time the emulator sat with nothing to parse, and how often. */
async function emulatorIdle(d: WebDriver): Promise<{ share: number; gaps: number }> {
  return (await d.executeScript(`const b = window.__bench;
    return { share: b.idle / (b.last - b.first), gaps: b.gaps };`)) as {
    share: number;
    gaps: number;
  };
}

/** Waits until `lines` line feeds were parsed; gives the bytes per second between the first and the last. */
async function rateOnceParsed(d: WebDriver, lines: number, bytes: number): Promise<number> {
  const ms = (await d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const want = arguments[0];
     const check = () => {
       const b = window.__bench;
       if (b.lines >= want) done(b.last - b.first);
       else setTimeout(check, 50);
     };
     check();`,
    lines,
  )) as number;
  return bytes / (ms / 1000);
}

/** `lines` of `y\r\n` from the server's shell (see appRate for `raw`). */
const floodCommand = (lines: number, raw: boolean) =>
  raw ? `stty -opost; yes $'y\\r' | head -n ${lines}; stty opost` : `yes | head -n ${lines}`;

/**
 * The app's path: `yes` through the shell, `y\r\n` per line on the wire.
 * By default the server's terminal turns each "\n" into "\r\n" itself, one
 * character at a time, which caps what it produces at 3-5 MB/s on these
 * machines whoever reads it; `raw` sends the same bytes with that output
 * processing off (`stty -opost`, "y\r" lines), so the server keeps ahead of
 * any client and the rate is the app's own.
 */
async function appRate(d: WebDriver, lines: number, raw = false): Promise<number> {
  await typeFloodCommand(d, lines, raw);
  return startFlood(d, lines);
}

/**
 * Types `command` without its Enter and waits until the shell has echoed
 * all of it. Typing a command is a cost of its own, the same whatever the
 * command prints, so the measured runs leave it out of the CPU per MiB of
 * the command's output (and print it apart). The shell breaks a line
 * longer than the window its own way, so the echo is compared with the
 * screen's end with all white space taken out of both.
 */
async function typeCommand(d: WebDriver, command: string): Promise<void> {
  const input = await terminalInput(d);
  const squeezed = (text: string) => text.replace(/\s+/g, "");
  const endsWith = (end: string) => ({
    test: (screen: string) => squeezed(screen).endsWith(end),
    toString: () => `an end of ${end} (white space taken out)`,
  });
  // A fresh prompt first: xterm alone's writes leave the shell's line
  // editor out of step with where the screen's cursor is.
  await input.sendKeys(Key.ENTER);
  await waitForScreen(d, endsWith("$"));
  await input.sendKeys(command);
  await waitForScreen(d, endsWith(squeezed(command)));
}

/** The flood command typed (see typeCommand), line feeds counted from there. */
async function typeFloodCommand(d: WebDriver, lines: number, raw: boolean): Promise<void> {
  await typeCommand(d, floodCommand(lines, raw));
  await countLineFeeds(d);
}

/** Enter on the typed flood command; the rate once all its lines are parsed. */
async function startFlood(d: WebDriver, lines: number): Promise<number> {
  await (await terminalInput(d)).sendKeys(Key.ENTER);
  // The first line feed is the typed line's own.
  return rateOnceParsed(d, lines + 1, lines * 3);
}

/** The same bytes written straight into the emulator, 16 writes of `writeBytes` in flight. */
async function aloneRate(d: WebDriver, lines: number, writeBytes = 65536): Promise<number> {
  await countLineFeeds(d);
  const written = (await d.executeScript(
    `${ACTIVE_TERM_JS}
     const term = activeTerm();
     const perWrite = Math.floor(arguments[1] / 3);
     const chunk = new TextEncoder().encode("y\\r\\n".repeat(perWrite));
     const writes = Math.ceil(arguments[0] / perWrite);
     let sent = 0, inFlight = 0;
     const pump = () => {
       while (inFlight < 16 && sent < writes) {
         inFlight++;
         sent++;
         term.write(chunk, () => { inFlight--; pump(); });
       }
     };
     pump();
     return writes * perWrite;`,
    lines,
    writeBytes,
  )) as number;
  return rateOnceParsed(d, written, written * 3);
}

/** The web process of the app under `home`: its pid. */
function webProcessPid(home: string): number {
  return appProcesses(home).find((p) => p.exe.endsWith("/WebKitWebProcess"))?.pid ?? 0;
}

/**
 * CPU seconds (user + system) the page's main thread has used so far, and
 * its minor page faults: the engine's heap pages it touches fresh, which
 * follow its garbage and weigh on its time on this virtual machine.
 */
function mainThreadUse(pid: number): { cpu: number; faults: number } {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "latin1");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { cpu: (Number(fields[11]) + Number(fields[12])) / 100, faults: Number(fields[7]) };
}

/**
 * The rate of `run`, and the page main thread's CPU milliseconds and page
 * faults per MiB it took; `prepare` runs first, outside the count, and its
 * own CPU milliseconds are given as `prepareCpu`.
 */
async function measured(
  app: AppHarness,
  bytes: number,
  run: () => Promise<number>,
  prepare?: () => Promise<void>,
): Promise<{ rate: number; cpu: number; faults: number; prepareCpu: number }> {
  const pid = webProcessPid(app.home);
  const start = mainThreadUse(pid);
  if (prepare) await prepare();
  const before = mainThreadUse(pid);
  const rate = await run();
  const after = mainThreadUse(pid);
  const mib = bytes / MiB;
  return {
    rate,
    cpu: ((after.cpu - before.cpu) * 1000) / mib,
    faults: (after.faults - before.faults) / mib,
    prepareCpu: (before.cpu - start.cpu) * 1000,
  };
}

/** `run` while `count` processes spin on other cores; they are stopped after. */
async function besideBusyCores<T>(count: number, run: () => Promise<T>): Promise<T> {
  const spinners = Array.from({ length: count }, () =>
    spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }),
  );
  try {
    return await run();
  } finally {
    for (const p of spinners) p.kill("SIGKILL");
  }
}

const deliveryCommand = (bytes: number) => `head -c ${bytes} /dev/zero`;

/**
 * The delivery alone: `head -c` output through the session with the
 * emulator's write replaced by one that only counts and calls back, so the
 * page does everything but the emulator's parse and paint. The command,
 * deliveryCommand(bytes), is already typed (see typeCommand).
 */
async function deliveryRate(d: WebDriver, bytes: number): Promise<number> {
  await d.executeScript(`${ACTIVE_TERM_JS}
    const term = activeTerm();
    const b = { bytes: 0, first: 0, last: 0, write: term.write };
    term.write = (data, parsed) => {
      const now = performance.now();
      if (b.bytes === 0) b.first = now;
      b.last = now;
      b.bytes += data.length;
      if (parsed) parsed();
    };
    window.__delivery = b;`);
  await (await terminalInput(d)).sendKeys(Key.ENTER);
  const ms = (await d.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const check = () => {
       const b = window.__delivery;
       if (b.bytes >= arguments[0]) done(b.last - b.first);
       else setTimeout(check, 20);
     };
     check();`,
    bytes,
  )) as number;
  await d.executeScript(`${ACTIVE_TERM_JS}
    const term = activeTerm();
    term.write = window.__delivery.write;
    delete window.__delivery;`);
  await sleep(500);
  return bytes / (ms / 1000);
}

/** Seconds from start to exit of OpenSSH's client running `command` on the test server. */
function sshSeconds(port: number, askpass: string, command: string): Promise<number> {
  const start = performance.now();
  const child = spawn("ssh", [...sshToTestUser(port), command], {
    stdio: ["pipe", "ignore", "ignore"],
    env: { ...process.env, SSH_ASKPASS: askpass, SSH_ASKPASS_REQUIRE: "force", DISPLAY: "" },
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 120_000);
    child.once("exit", (code) => {
      clearTimeout(timer);
      if (code === 0) resolve((performance.now() - start) / 1000);
      else reject(new Error(`ssh exited with ${code}`));
    });
  });
}

/**
 * OpenSSH's client taking the flood from the same server through a
 * pseudo-terminal to /dev/null, its connect time (a run of `true`) taken off.
 * The flood is ten times as long as the app's, so that it takes well over
 * the connect time's own spread (on a loaded machine a connect can take
 * longer than the app's flood through the server's output processing).
 */
async function opensshRate(
  port: number,
  askpass: string,
  lines: number,
  raw = false,
): Promise<number> {
  const count = lines * 10;
  const connect = await sshSeconds(port, askpass, "true");
  const flood = await sshSeconds(port, askpass, floodCommand(count, raw));
  return (count * 3) / (flood - connect);
}

function spread(values: number[], digits: number): string {
  const v = [...values].sort((a, b) => a - b);
  return `${v[0].toFixed(digits)} / ${v[Math.floor(v.length / 2)].toFixed(digits)} / ${v[v.length - 1].toFixed(digits)}`;
}

const webProcess = (home: string) =>
  appMemory(home).parts.find((p) => p.name === "WebKitWebProcess")?.pss ?? 0;

/** Peak web-process PSS while `flood` runs, and its PSS 30 s after. */
async function floodMemory(app: AppHarness, flood: (d: WebDriver) => Promise<unknown>) {
  const idle = webProcess(app.home);
  let peak = idle;
  let running = true;
  const sampler = (async () => {
    while (running) {
      peak = Math.max(peak, webProcess(app.home));
      await sleep(250);
    }
  })();
  await flood(app.driver);
  running = false;
  await sampler;
  let after = webProcess(app.home);
  const end = Date.now() + 30_000;
  while (Date.now() < end) {
    await sleep(1_000);
    after = webProcess(app.home);
  }
  return { idle, peak, after };
}

describe("terminal output: the app beside xterm alone", () => {
  it("prints rates and memory", async () => {
    const app = await openApp();
    const d = app.driver;
    const lines: string[] = [];
    // Un-timed, so that neither side's first measured run pays for the
    // emulator's code being compiled on its first use.
    await appRate(d, WARM_UP_LINES);
    await aloneRate(d, WARM_UP_LINES);
    for (const size of SIZES) {
      await d.manage().window().setRect({ width: size.width, height: size.height });
      await sleep(1_000);
      const mb = (r: number[]) =>
        spread(
          r.map((v) => v / 1e6),
          2,
        );
      const rate = {
        app: [] as number[],
        appRaw: [] as number[],
        alone: [] as number[],
        aloneLarge: [] as number[],
        busy: [] as number[],
        openssh: [] as number[],
        opensshRaw: [] as number[],
      };
      const cpu = {
        app: [] as number[],
        appRaw: [] as number[],
        alone: [] as number[],
        busy: [] as number[],
      };
      const faults = {
        app: [] as number[],
        appRaw: [] as number[],
        alone: [] as number[],
        busy: [] as number[],
      };
      const idleShare: number[] = [];
      const idleGaps: number[] = [];
      const typing: number[] = [];
      const timed = async (
        key: keyof typeof cpu,
        run: () => Promise<number>,
        prepare?: () => Promise<void>,
      ) => {
        const m = await measured(app, LINES * 3, run, prepare);
        rate[key].push(m.rate);
        cpu[key].push(m.cpu);
        faults[key].push(m.faults);
        if (prepare) typing.push(m.prepareCpu);
      };
      for (let run = 0; run < RUNS; run++) {
        await timed(
          "app",
          () => startFlood(d, LINES),
          () => typeFloodCommand(d, LINES, false),
        );
        await timed(
          "appRaw",
          () => startFlood(d, LINES),
          () => typeFloodCommand(d, LINES, true),
        );
        const idle = await emulatorIdle(d);
        idleShare.push(idle.share * 100);
        idleGaps.push(idle.gaps);
        await timed("alone", () => aloneRate(d, LINES));
        rate.aloneLarge.push(await aloneRate(d, LINES, APP_WRITE_BYTES));
        await besideBusyCores(4, () => timed("busy", () => aloneRate(d, LINES)));
        rate.openssh.push(await opensshRate(sshd.port, askpass, LINES));
        rate.opensshRaw.push(await opensshRate(sshd.port, askpass, LINES, true));
      }
      const ratio = (ours: number[]) =>
        spread(
          ours.map((o, i) => o / rate.alone[i]),
          2,
        );
      const dims = (await d.executeScript(`${ACTIVE_TERM_JS}
        const t = activeTerm(); return t.cols + "x" + t.rows;`)) as string;
      lines.push(
        `${size.name} (${dims} cells), ${LINES * 3} bytes a run, ${RUNS} interleaved runs:`,
        `  app through SSH, server output processing off  ${mb(rate.appRaw)} MB/s`,
        `  xterm alone (16 writes of 64 KiB in flight)    ${mb(rate.alone)} MB/s`,
        `  ratio app/alone                                ${ratio(rate.appRaw)}`,
        `  app through SSH, the server's "\\n" -> "\\r\\n"    ${mb(rate.app)} MB/s, ratio ${ratio(rate.app)}`,
        `  xterm alone fed writes of ${APP_WRITE_BYTES / 1024} KiB             ${mb(rate.aloneLarge)} MB/s`,
        `  xterm alone beside 4 busy cores                ${mb(rate.busy)} MB/s`,
        `  OpenSSH ssh -tt to /dev/null (draws nothing)   ${mb(rate.opensshRaw)} MB/s output processing off, ` +
          `${mb(rate.openssh)} MB/s on`,
        `  page main thread CPU per MiB: app ${spread(cpu.appRaw, 0)} ms (output processing on: ` +
          `${spread(cpu.app, 0)}), alone ${spread(cpu.alone, 0)} ms, alone beside busy cores ${spread(cpu.busy, 0)} ms`,
        `  a fresh prompt and typing the flood command (left out of the app's CPU above) ${spread(typing, 0)} ms`,
        `  ratio of that CPU app/alone                    ${spread(
          cpu.appRaw.map((c, i) => c / cpu.alone[i]),
          2,
        )}`,
        `  page main thread page faults per MiB: app ${spread(faults.appRaw, 0)} (output processing on: ` +
          `${spread(faults.app, 0)}), alone ${spread(faults.alone, 0)}`,
        `  app's emulator with nothing to parse (output processing off) ${spread(idleShare, 0)} % of ` +
          `the run, in ${spread(idleGaps, 0)} gaps`,
      );
    }
    const delivery: number[] = [];
    const deliveryCpu: number[] = [];
    const deliveryBytes = 64 * MiB;
    for (let run = 0; run < RUNS; run++) {
      const r = await measured(
        app,
        deliveryBytes,
        () => deliveryRate(d, deliveryBytes),
        () => typeCommand(d, deliveryCommand(deliveryBytes)),
      );
      delivery.push(r.rate);
      deliveryCpu.push(r.cpu);
    }
    lines.push(
      `delivery alone (the emulator's parse left out), 64 MiB a run: ${spread(
        delivery.map((r) => r / 1e6),
        1,
      )} MB/s, page main thread ${spread(deliveryCpu, 1)} ms per MiB`,
    );
    await app.stop();
    if (!MEMORY) {
      console.log(lines.join("\n"));
      return;
    }

    const floodLines = Math.floor(FLOOD_BYTES / 3);
    const show = (m: { idle: number; peak: number; after: number }) =>
      `idle ${(m.idle / MiB).toFixed(0)} MiB, peak ${(m.peak / MiB).toFixed(0)} MiB, ` +
      `30 s after ${(m.after / MiB).toFixed(0)} MiB`;
    const ourApp = await openApp();
    const oursMem = await floodMemory(ourApp, (dd) => appRate(dd, floodLines));
    await ourApp.stop();
    const aloneApp = await openApp();
    const aloneMem = await floodMemory(aloneApp, (dd) => aloneRate(dd, floodLines));
    await aloneApp.stop();
    lines.push(
      `web process PSS through a 64 MiB flood (default window, a fresh app each):`,
      `  app through SSH  ${show(oursMem)}`,
      `  xterm alone      ${show(aloneMem)}`,
      `  peak ratio app/alone ${(oursMem.peak / aloneMem.peak).toFixed(2)}`,
    );
    console.log(lines.join("\n"));
  });
});
