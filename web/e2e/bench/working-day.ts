// Benchmark, not a test: run on demand with scripts/day-bench.sh, never in
// CI. What the program costs through a compressed working day, beside xterm
// running OpenSSH's ssh with the same commands in the same run:
// - four tabs on the test server: `top -d 1`, `tail -f` of a file that grows
//   by a line a second, `vim`, an idle bash; four xterms with the same;
// - the screensaver at its shortest idle time (1 minute), woken in turn by
//   a real key and a real mouse move (xdotool);
// - in each round: the screensaver shown (with the X server's share), the
//   tail -f tab with the pointer away from the terminal, the top tab
//   focused, the window minimised, each over QUARNEL_BENCH_ROW_SECONDS;
// - the last QUARNEL_BENCH_OFF_MINUTES of the day with the screensaver off
//   (the top tab focused);
// - the whole day's average after its first 5 minutes, and the memory
//   slope: private memory (Private_Clean + Private_Dirty) of each process,
//   sampled every 30 s, fitted after the first 5 and the first 10 minutes,
//   in MiB per 10 minutes. QUARNEL_BENCH_DAY_MINUTES sets the day's length
//   (35 by default: 30 minutes after the first 5).
import { appendFileSync, chmodSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { afterAll, beforeAll, describe, it } from "vitest";
import { By, type WebDriver } from "selenium-webdriver";
import { type AppHarness } from "../harness";
import { startSshd, writeAskpass, type TestSshd } from "../sshd";
import {
  MiB,
  chooseSetting,
  createPasswordProfile,
  openProfile,
  PROMPT,
  typeInTerminal,
  waitForScreen,
} from "../terminal-helpers";
import { startAppForInput, xdotool } from "../x11";
import {
  appProcessNames,
  busiestThreads,
  clickIntoTerminal,
  cpuSeconds,
  cpuShares,
  privateBytes,
  showShares,
  sleep,
  startXtermSsh,
  threadCpuSeconds,
  totalPercent,
  xServer,
  type Proc,
  type XtermSsh,
} from "./costs";

const DAY_MINUTES = Number(process.env.QUARNEL_BENCH_DAY_MINUTES ?? 35);
const OFF_MINUTES = Number(process.env.QUARNEL_BENCH_OFF_MINUTES ?? 5);
const ROW_SECONDS = Number(process.env.QUARNEL_BENCH_ROW_SECONDS ?? 30);
const SETTLE_SECONDS = 5;
const SAMPLE_SECONDS = 30;
/** A round: the screensaver's minute, then four rows, with time to spare. */
const ROUND_SECONDS = 60 + 4 * (ROW_SECONDS + SETTLE_SECONDS) + 30;
const COMMANDS = ["top -d 1", "tail -f FILE", "vim", "bash -i"] as const;
const [TOP, TAIL] = [0, 1];

let sshd: TestSshd;
let askpassFile: ReturnType<typeof writeAskpass> | undefined;
const growing = `/tmp/day-bench-growing-${process.pid}.log`;
let grower: ReturnType<typeof setInterval> | undefined;

beforeAll(async () => {
  sshd = await startSshd();
  askpassFile = writeAskpass();
  writeFileSync(growing, "the first line\n");
  chmodSync(growing, 0o644);
  let n = 0;
  grower = setInterval(
    () => appendFileSync(growing, `line ${++n} at ${new Date().toISOString()}\n`),
    1000,
  );
});
afterAll(() => {
  clearInterval(grower);
  rmSync(growing, { force: true });
  sshd?.stop();
  askpassFile?.remove();
});

const command = (i: number) => COMMANDS[i]!.replace("FILE", growing);

/** One row's readings: the app's (and the X server's, for the screensaver) and xterm's. */
interface Row {
  name: string;
  app: number[];
  xserver: number[];
  xterm: number[];
  detail: string[];
}
const newRow = (name: string): Row => ({ name, app: [], xserver: [], xterm: [], detail: [] });

interface Day {
  d: WebDriver;
  win: string;
  app: Proc[];
  x: Proc[];
  xterms: XtermSsh[];
  start: number;
  /** When the benchmark last gave the window a key, a click or a pointer move. */
  lastInput: number;
  memory: { minute: number; parts: Record<string, number> }[];
}

const minutesSince = (start: number) => (Date.now() - start) / 60_000;

/** Measures the app, the X server and the given xterms together over ROW_SECONDS. */
async function measure(day: Day, row: Row, xterms: XtermSsh[]): Promise<void> {
  const watched = [...day.app, ...day.x, ...xterms.flatMap((x) => x.processes)];
  const threadsBefore = threadCpuSeconds(day.app);
  const shares = await cpuShares(watched, ROW_SECONDS);
  const threads = busiestThreads(threadsBefore, threadCpuSeconds(day.app), ROW_SECONDS);
  const part = (from: number, to: number) => shares.slice(from, to);
  const app = part(0, day.app.length);
  row.app.push(totalPercent(app));
  row.xserver.push(totalPercent(part(day.app.length, day.app.length + day.x.length)));
  row.xterm.push(totalPercent(part(day.app.length + day.x.length, shares.length)));
  row.detail.push(`${showShares(app)}; its busiest threads: ${threads}`);
  // Each reading as it comes, so a day cut short still shows what it measured.
  console.log(
    `minute ${minutesSince(day.start).toFixed(1)}: ${row.name} ${row.app.at(-1)!.toFixed(2)}% ` +
      `(X server ${row.xserver.at(-1)!.toFixed(2)}%, xterm ${row.xterm.at(-1)!.toFixed(2)}%)`,
  );
}

// Asked in the page, not through an element handle, which goes stale as the overlay goes.
const overlayShown = async (d: WebDriver) =>
  (await d.executeScript(`return document.querySelector(".screensaver-overlay") !== null`)) ===
  true;

/** Wakes the window from the screensaver, if it shows, by a real key or a real mouse move. */
async function wake(d: WebDriver, byKey: boolean): Promise<void> {
  if (!(await overlayShown(d))) return;
  if (byKey) await xdotool("key", "shift");
  else await xdotool("mousemove_relative", "--", "7", "5");
  await d.wait(async () => !(await overlayShown(d)), 5_000, "the screensaver stayed");
}

async function setScreensaver(d: WebDriver, label: string, value: string): Promise<void> {
  await wake(d, false);
  await d.findElement(By.css(".menu-bar > .menu-button")).click();
  await d.wait(async () => (await d.findElements(By.css(".settings-modal"))).length > 0, 5_000);
  await chooseSetting(d, label, value);
  await d
    .findElement(By.xpath(`//div[contains(@class,'settings-modal')]//button[.='Cancel']`))
    .click();
  await d.wait(async () => (await d.findElements(By.css(".settings-modal"))).length === 0, 5_000);
}

/** Shows the tab by a click on it, then puts the pointer on the menu bar, away from the terminal. */
async function showTab(day: Day, index: number): Promise<void> {
  await (await day.d.findElements(By.css(".tab-bar .tab")))[index]!.click();
  await pointerAway(day);
}

async function pointerAway(day: Day): Promise<void> {
  await xdotool("mousemove", "--window", day.win, 700, 12);
  day.lastInput = Date.now();
}

/** A round of the day: the screensaver shown and woken, then the rows. */
async function round(day: Day, rows: Record<string, Row>, wakeByKey: boolean): Promise<void> {
  // The page is left alone until the screensaver's minute is over: WebDriver's
  // calls are work in the web process, which the day should not count.
  await sleep(Math.max(0, day.lastInput + 61_000 - Date.now()));
  await day.d.wait(() => overlayShown(day.d), 75_000, "the screensaver did not show", 2_000);
  await sleep(SETTLE_SECONDS * 1000);
  await measure(day, rows.saver!, []);
  await wake(day.d, wakeByKey);

  await showTab(day, TAIL);
  await sleep(SETTLE_SECONDS * 1000);
  await measure(day, rows.tail!, [day.xterms[TAIL]!]);

  await showTab(day, TOP);
  await clickIntoTerminal(day.d, day.win);
  await pointerAway(day);
  await sleep(SETTLE_SECONDS * 1000);
  await measure(day, rows.top!, [day.xterms[TOP]!]);

  await xdotool("windowminimize", "--sync", day.win);
  await sleep(SETTLE_SECONDS * 1000);
  await measure(day, rows.minimised!, day.xterms);
  rows.minimised!.detail.push(
    `the page's visibility while minimised: ${await day.d.executeScript("return document.visibilityState")}`,
  );
  await xdotool("windowactivate", "--sync", day.win);
  // The window mapped again under the pointer: the page sees a pointer move.
  day.lastInput = Date.now();
}

function sampleMemory(day: Day): void {
  const parts: Record<string, number> = {};
  for (const p of day.app) parts[p.name] = (parts[p.name] ?? 0) + privateBytes(p.pid);
  parts.app = day.app.reduce((sum, p) => sum + privateBytes(p.pid), 0);
  parts["xterm + ssh"] = day.xterms
    .flatMap((x) => x.processes)
    .reduce((sum, p) => sum + privateBytes(p.pid), 0);
  day.memory.push({ minute: minutesSince(day.start), parts });
}

/** Least-squares slope of the samples from `fromMinute` on, in MiB per 10 minutes. */
function slope(day: Day, name: string, fromMinute: number): string {
  const points = day.memory
    .filter((m) => m.minute >= fromMinute)
    .map((m) => ({ x: m.minute, y: (m.parts[name] ?? 0) / MiB }));
  if (points.length < 3) return "-";
  const mean = (f: (p: { x: number; y: number }) => number) =>
    points.reduce((s, p) => s + f(p), 0) / points.length;
  const mx = mean((p) => p.x);
  const my = mean((p) => p.y);
  const b = mean((p) => (p.x - mx) * (p.y - my)) / mean((p) => (p.x - mx) ** 2);
  return `${(b * 10).toFixed(2)}`;
}

const cpuTotal = (procs: Proc[]) => procs.reduce((s, p) => s + cpuSeconds(p.pid), 0);

const spread = (v: number[]) => {
  if (v.length === 0) return "-";
  const sorted = [...v].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  return `${median.toFixed(2)} (${sorted[0]!.toFixed(2)}-${sorted.at(-1)!.toFixed(2)}, ${v.length}x)`;
};

const loadAverage = () => readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ");

const tabCount = async (d: WebDriver) =>
  (await d.executeScript(`return document.querySelectorAll(".tab-bar .tab").length`)) as number;

/** One more tab at its prompt; the double click is tried again if no tab came of it. */
async function openTab(d: WebDriver, tabs: number): Promise<void> {
  for (let attempt = 0; attempt < 3 && (await tabCount(d)) < tabs; attempt++) {
    await openProfile(d, "Bench").catch(() => undefined);
  }
  await waitForScreen(d, PROMPT);
}

async function openTabs(d: WebDriver): Promise<void> {
  for (let i = 0; i < COMMANDS.length; i++) {
    await openTab(d, i + 1);
    if (i < COMMANDS.length - 1) await typeInTerminal(d, command(i));
  }
}

async function startDay(): Promise<{ harness: AppHarness; day: Day }> {
  const askpass = askpassFile!.path;
  const xterms: XtermSsh[] = [];
  for (let i = 0; i < COMMANDS.length; i++) {
    xterms.push(await startXtermSsh(sshd.port, askpass, command(i), `day${i}`));
  }
  const { app: harness, win } = await startAppForInput();
  const d = harness.driver;
  await d.manage().setTimeouts({ script: 120_000 });
  await createPasswordProfile(d, "Bench", sshd.port);
  await openTabs(d);
  const x = xServer();
  const day: Day = {
    d,
    win,
    app: appProcessNames(harness.home),
    x: x ? [x] : [],
    xterms,
    start: Date.now(),
    lastInput: Date.now(),
    memory: [],
  };
  return { harness, day };
}

describe("what the program costs through a working day", () => {
  it(
    "prints each row beside xterm + ssh, the day's average and the memory slope",
    async () => {
      const { harness, day } = await startDay();
      const sampler = setInterval(() => sampleMemory(day), SAMPLE_SECONDS * 1000);
      const rows = {
        saver: newRow("screensaver"),
        tail: newRow("tail -f"),
        top: newRow("top focused"),
        minimised: newRow("minimised"),
      };
      const lines: string[] = [];
      try {
        const d = day.d;
        await setScreensaver(d, "1 min", "1");
        sampleMemory(day);
        const onEnd = DAY_MINUTES - OFF_MINUTES;
        const readTotals = () => ({
          app: cpuTotal(day.app),
          xterm: cpuTotal(day.xterms.flatMap((x) => x.processes)),
          x: cpuTotal(day.x),
        });
        // The day's average counts from its fifth minute.
        const at5 = { totals: readTotals(), minute: 0 };
        const fifth = setTimeout(
          () => Object.assign(at5, { totals: readTotals(), minute: minutesSince(day.start) }),
          Math.max(0, 5 * 60_000 - (Date.now() - day.start)),
        );
        let wakeByKey = true;
        while (minutesSince(day.start) + ROUND_SECONDS / 60 <= onEnd) {
          await round(day, rows, wakeByKey);
          wakeByKey = !wakeByKey;
        }
        // The rest of the day before the screensaver goes off: it comes and goes by itself.
        while (minutesSince(day.start) < onEnd) await sleep(1000);

        await setScreensaver(d, "Off", "0");
        await showTab(day, TOP);
        await clickIntoTerminal(d, day.win);
        await pointerAway(day);
        const off = await cpuShares(
          [...day.app, ...day.xterms.flatMap((x) => x.processes)],
          OFF_MINUTES * 60,
        );
        clearTimeout(fifth);
        sampleMemory(day);
        const end = readTotals();
        const dayMinutes = minutesSince(day.start);
        const span = (dayMinutes - at5.minute) * 60;
        const avg = (key: "app" | "xterm" | "x") =>
          (((end[key] - at5.totals[key]) / span) * 100).toFixed(2);
        const offApp = totalPercent(off.slice(0, day.app.length));
        const offXterm = totalPercent(off.slice(day.app.length));

        lines.push(
          `a working day of ${dayMinutes.toFixed(1)} minutes (Xvfb, software GL), % of one core; median (range, readings) over ${ROW_SECONDS} s each; load average at the end ${loadAverage()}`,
          `  row                                            the program                       xterm + ssh`,
          `  the screensaver shown                          ${spread(rows.saver.app)}, X server ${spread(rows.saver.xserver)}   (none)`,
          `  the tail -f tab, pointer away from it          ${spread(rows.tail.app)}   ${spread(rows.tail.xterm)}`,
          `  the top -d 1 tab, focused                      ${spread(rows.top.app)}   ${spread(rows.top.xterm)}`,
          `  the window minimised (xterms: all four shown)  ${spread(rows.minimised.app)}   ${spread(rows.minimised.xterm)}`,
          `  the screensaver off, ${OFF_MINUTES} min, top focused       ${offApp.toFixed(2)}   ${offXterm.toFixed(2)} (all four)`,
          `  the day after its first ${at5.minute.toFixed(0)} minutes (average)  ${avg("app")}, X server ${avg("x")}   ${avg("xterm")} (all four)`,
          `  memory, private, MiB per 10 minutes after the first 5 / after the first 10:`,
          ...Object.keys(day.memory[0]!.parts).map(
            (name) =>
              `    ${name.padEnd(22)} ${slope(day, name, 5)} / ${slope(day, name, 10)}  ` +
              `(${((day.memory[0]!.parts[name] ?? 0) / MiB).toFixed(0)} -> ${((day.memory.at(-1)!.parts[name] ?? 0) / MiB).toFixed(0)} MiB)`,
          ),
          `  the program in the rows, by process:`,
          ...(["saver", "tail", "top", "minimised"] as const).map(
            (k) => `    ${k}: ${rows[k].detail.slice(-2).join("; ") || "-"}`,
          ),
        );
      } finally {
        clearInterval(sampler);
        console.log(lines.join("\n"));
        console.log(
          "memory samples (minute: app, web process):\n" +
            day.memory
              .map(
                (m) =>
                  `  ${m.minute.toFixed(1)}: ${((m.parts.app ?? 0) / MiB).toFixed(1)}, ${((m.parts.WebKitWebProcess ?? 0) / MiB).toFixed(1)}`,
              )
              .join("\n"),
        );
        await harness.stop();
        for (const x of day.xterms) x.xterm.kill();
      }
    },
    (DAY_MINUTES + 15) * 60_000,
  );
});
