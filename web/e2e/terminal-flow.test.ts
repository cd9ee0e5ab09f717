// The terminal under strain against a real OpenSSH server: a window resize
// that reaches the remote pty, a dropped connection that the tab survives by
// reconnecting, and a flood of output that must neither freeze the page nor
// grow the program's memory without bound, and that Ctrl+C interrupts at once.
import { chmodSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { startProxy, startSshd, type Proxy, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  PROMPT,
  MiB,
  appMemory,
  showMemory as show,
  createPasswordProfile,
  openProfile,
  screenText,
  typeInTerminal,
  waitForScreen,
  terminalInput,
} from "./terminal-helpers";

const RECONNECTING = "Connection lost — reconnecting…";
const RECONNECTED = "[reconnected — a new shell session was started]";

let sshd: TestSshd;
let proxy: Proxy;
let app: AppHarness;

beforeAll(async () => {
  sshd = await startSshd();
  proxy = await startProxy(sshd.port);
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
  await createPasswordProfile(app.driver, "Direct", sshd.port);
  await createPasswordProfile(app.driver, "Proxied", proxy.port);
});
afterAll(async () => {
  await app?.stop();
  proxy?.close();
  sshd?.stop();
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function count(text: string, needle: string): number {
  return text.split(needle).length - 1;
}

/** The active emulator's columns and rows. */
async function termSize(d: WebDriver): Promise<{ cols: number; rows: number }> {
  return (await d.executeScript(`${ACTIVE_TERM_JS}
    const term = activeTerm();
    return { cols: term.cols, rows: term.rows };`)) as { cols: number; rows: number };
}

/** Types `stty size` and reads the remote pty's rows and columns from its answer. */
async function remoteSize(d: WebDriver, marker: string): Promise<{ rows: number; cols: number }> {
  // The marker tells this answer apart from earlier ones still on the screen.
  await typeInTerminal(d, `echo ${marker}-$(stty size)`);
  const re = new RegExp(`^${marker}-(\\d+) (\\d+) *$`, "m");
  const m = re.exec(await waitForScreen(d, re))!;
  return { rows: Number(m[1]), cols: Number(m[2]) };
}

/**
 * How long output already under way may still arrive after Ctrl+C: the page
 * may hold 1 MiB unacknowledged and the channel's window 2 MiB more, and the
 * emulator here (software WebGL under Xvfb) takes about 3.5 MB/s of `yes`:
 * about 1 s at worst, with room for a slower or busy machine.
 */
const DRAIN_LIMIT_MS = 4_000;

describe("terminal flow against a real server", () => {
  it("tells the remote pty the new size after the window is resized", async () => {
    const d = app.driver;
    await openProfile(d, "Direct");
    const before = await remoteSize(d, "size-a");
    expect(before).toEqual(await termSize(d));

    const rect = await d.manage().window().getRect();
    const target = { width: rect.width - 280, height: rect.height - 160 };
    await d.manage().window().setRect(target);
    // No window manager under Xvfb: check that the window really took the size.
    await d.wait(
      async () =>
        (await d.executeScript("return [window.innerWidth, window.innerHeight]")).toString() ===
        [target.width, target.height].toString(),
      5_000,
    );
    await d.wait(async () => {
      const now = await termSize(d);
      return now.cols !== before.cols && now.rows !== before.rows;
    }, 5_000);

    const after = await remoteSize(d, "size-b");
    expect(after).toEqual(await termSize(d));
    expect(after.cols).toBeLessThan(before.cols);
    expect(after.rows).toBeLessThan(before.rows);
    await app.screenshot("terminal-resized");
  });

  it("reconnects after the connection drops, past a failed retry, to a working shell", async () => {
    const d = app.driver;
    await openProfile(d, "Proxied");
    await typeInTerminal(d, "echo before-$((40+2))");
    await waitForScreen(d, /^before-42 *$/m);

    const cutAt = Date.now();
    const refusedBefore = proxy.refused();
    proxy.cut();
    await waitForScreen(d, new RegExp(`^${RECONNECTING} *$`, "m"), 5_000);
    // The strip is the view's own state, drawn after the line in the terminal.
    const strip = await d.wait(
      until.elementLocated(By.css(".terminal-view:not([style*='none']) .terminal-status")),
      10_000,
      "the reconnecting strip",
    );
    expect(await strip.getAttribute("textContent")).toBe(RECONNECTING);
    await app.screenshot("terminal-reconnecting");

    // The first retry comes 2 s after the loss and meets the cut proxy.
    await d.wait(async () => proxy.refused() > refusedBefore, 15_000, "the first retry");
    const firstRetry = Date.now() - cutAt;
    expect(await screenText(d)).not.toContain(RECONNECTED);
    proxy.restore();

    // The next retry, 5 s after the failed one, gets through. Both bounds
    // count from the cut, which comes before the loss the retries count from.
    const screen = await waitForScreen(d, new RegExp(`^\\[reconnected — `, "m"), 15_000);
    const elapsed = Date.now() - cutAt;
    expect(firstRetry).toBeGreaterThanOrEqual(2_000);
    expect(elapsed).toBeGreaterThanOrEqual(7_000);
    expect(elapsed).toBeLessThan(15_000);
    // One reconnecting line for the whole series; the old screen is kept.
    expect(count(screen, RECONNECTING)).toBe(1);
    expect(count(screen, RECONNECTED)).toBe(1);
    expect(screen).toMatch(/^before-42 *$/m);
    expect(
      await d.findElements(By.css(".terminal-view:not([style*='none']) .terminal-status")),
    ).toHaveLength(0);

    await waitForScreen(
      d,
      new RegExp(`${RECONNECTED.replace(/[[\]]/g, "\\$&")}[^]*${PROMPT.source}`, "m"),
    );
    await typeInTerminal(d, "echo after-$((40+2))");
    await waitForScreen(d, /^after-42 *$/m);
    await app.screenshot("terminal-reconnected");
  });

  it("stays responsive and bounded through a flood of output, and Ctrl+C stops it", async () => {
    const d = app.driver;
    await openProfile(d, "Direct");
    // Count the line feeds the emulator parses and when the last one came.
    await d.executeScript(`${ACTIVE_TERM_JS}
      const term = activeTerm();
      window.__flood = { lines: 0, last: 0 };
      term.onLineFeed(() => { window.__flood.lines++; window.__flood.last = performance.now(); });`);
    const idle = appMemory(app.home);
    console.log(`PSS before the flood: ${show(idle)}`);
    expect(idle.parts.map((p) => p.name).sort()).toEqual(
      ["WebKitNetworkProcess", "WebKitWebProcess", "quarnel-shell"].sort(),
    );

    // yes in a subshell that notes, in the server's clock (the same machine's),
    // when the interrupt reached it.
    const stamps = mkdtempSync(join(tmpdir(), "quarnel-flood-"));
    chmodSync(stamps, 0o777);
    const interrupted = join(stamps, "interrupted");
    await typeInTerminal(d, `(trap 'date +%s%3N > ${interrupted}' INT; yes)`);
    const start = Date.now();
    let worstAnswer = 0;
    let peak = idle;
    while (Date.now() - start < 20_000) {
      const t = Date.now();
      await d.executeScript("return 1");
      worstAnswer = Math.max(worstAnswer, Date.now() - t);
      const sample = appMemory(app.home);
      if (sample.pss > peak.pss) peak = sample;
      await sleep(500 - (Date.now() - t));
    }
    const flooded = (await d.executeScript("return window.__flood.lines")) as number;
    await app.screenshot("terminal-flood");

    const input = await terminalInput(d);
    const sentAt = (await d.executeScript("return performance.now()")) as number;
    const sentWall = Date.now();
    await input.sendKeys("\u0003");
    // The output has stopped once no line feed has come for 2 s.
    let last = { lines: -1, last: 0 };
    await d.wait(async () => {
      await sleep(2_000);
      const now = (await d.executeScript("return window.__flood")) as typeof last;
      const still = now.lines === last.lines;
      last = now;
      return still;
    }, 30_000);
    const stopMs = Math.max(0, last.last - sentAt);
    const interruptMs = Number(readFileSync(interrupted, "utf8")) - sentWall;
    rmSync(stamps, { recursive: true, force: true });
    const tail = await screenText(d);
    const lastLines = tail.trimEnd().split("\n").slice(-2).join("\n");
    await app.screenshot("terminal-flood-stopped");

    console.log(
      `flood: ${flooded} lines in 20 s; worst WebDriver answer ${worstAnswer} ms; ` +
        `Ctrl+C reached the shell after ${interruptMs} ms; ` +
        `the output stopped ${stopMs.toFixed(0)} ms after Ctrl+C; ` +
        `peak PSS ${show(peak)}; after it stopped ${show(appMemory(app.home))}`,
    );
    expect(flooded).toBeGreaterThan(10_000);
    expect(worstAnswer).toBeLessThan(1_000);
    // The interrupt is not held up behind the output.
    expect(interruptMs).toBeLessThan(1_000);
    // What was already on its way still drains: up to the unacknowledged
    // output in the page plus the channel's window, at the page's pace.
    expect(stopMs).toBeLessThan(DRAIN_LIMIT_MS);
    expect(lastLines).toMatch(PROMPT);
    expect(peak.pss).toBeLessThan(1.5 * 1024 * MiB);

    // The shell still answers.
    await typeInTerminal(d, "echo done-$((40+2))");
    await waitForScreen(d, /^done-42 *$/m);
  });
});
