// What a closed tab leaves behind while the page stays idle: the web engine
// collects only as the page allocates, so its emulator and elements stayed
// until the page did something else; the host now has the engine collect a
// moment after the page lets go of a tab, and drop the caches it keeps for
// later. The probes are weak references, which a collection clears once
// nothing else holds their objects.
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  createPasswordProfile,
  openProfile,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import { readPng } from "../testing/png";

let sshd: TestSshd;
let app: AppHarness;
beforeAll(async () => {
  sshd = await startSshd();
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});

describe("a closed tab", () => {
  it("is collected while the page stays idle", async () => {
    const d = app.driver;
    await createPasswordProfile(d, "Closed", sshd.port);
    await openProfile(d, "Closed");
    // Weak references to the first tab's emulator and its view's element.
    expect(
      await d.executeScript(`${ACTIVE_TERM_JS}
        const term = activeTerm();
        const view = term?.element?.closest(".terminal-view");
        if (!term || !view) return false;
        window.closedTabProbes = [new WeakRef(term), new WeakRef(view)];
        return true;`),
    ).toBe(true);
    // A second tab: the markdown editor keeps the last one made until the
    // next, and the first tab's editor is then no one's.
    await openProfile(d, "Closed");

    await (await d.findElements(By.css(".tab-bar .tab .tab-close")))[0]!.click();
    await (
      await d.wait(until.elementLocated(By.css(".modal .modal-actions .btn-primary")))
    ).click();
    await d.wait(
      async () => (await d.findElements(By.css(".tab-bar .tab"))).length === 1,
      10_000,
      "the first tab never closed",
    );

    const held = () =>
      d.executeScript(
        `return window.closedTabProbes.filter((probe) => probe.deref() !== undefined).length`,
      ) as Promise<number>;
    // The page asks for a collection 2 s after a close; an engine that
    // collects only as the page allocates would keep both for long after.
    await d.wait(async () => (await held()) === 0, 20_000, "the closed tab was never collected");

    // What the engine dropped with it (compiled scripts, styles, glyphs,
    // painting buffers) is built again as the tab that stays is used: it
    // runs a command and draws its output, a bar of 60 full blocks.
    await typeInTerminal(d, "printf '\\342\\226\\210%.0s' $(seq 60); echo; echo drawn-$((40+2))");
    await waitForScreen(d, /drawn-42\n[^\n]*\$ *$/m);
    const bar = (await d.executeScript(`${ACTIVE_TERM_JS}
      const term = activeTerm();
      const buffer = term.buffer.active;
      let row = -1;
      for (let i = 0; i < buffer.length; i++) {
        if (buffer.getLine(i).translateToString(true) === "\u2588".repeat(60)) row = i;
      }
      const screen = term.element.querySelector(".xterm-screen").getBoundingClientRect();
      const cell = { width: screen.width / term.cols, height: screen.height / term.rows };
      return { row, cols: term.cols, ratio: window.devicePixelRatio || 1,
        left: screen.left, width: cell.width * 60,
        y: screen.top + (row - buffer.viewportY + 0.5) * cell.height,
        empty: screen.left + screen.width - cell.width / 2 };`)) as {
      cols: number;
      ratio: number;
      left: number;
      width: number;
      y: number;
      empty: number;
      row: number;
    };
    expect(bar.row).toBeGreaterThanOrEqual(0);
    expect(bar.cols).toBeGreaterThan(61);
    const shot = readPng(readFileSync(await app.screenshot("closed-tab-then-drawn")));
    const at = (x: number) => {
      const i =
        (Math.floor(bar.y * bar.ratio) * shot.width + Math.floor(x * bar.ratio)) * shot.channels;
      return [0, 1, 2].map((c) => shot.data[i + c]!);
    };
    const background = at(bar.empty);
    let drawn = 0;
    for (let x = bar.left + 0.5; x < bar.left + bar.width; x += 1) {
      if (at(x).some((v, c) => Math.abs(v - background[c]!) > 64)) drawn++;
    }
    // The bar's pixels on its middle line, bar the antialiased ends.
    expect(drawn / bar.width).toBeGreaterThan(0.95);
  });
});
