// What a closed tab leaves behind while the page stays idle: the web engine
// collects only as the page allocates, so its emulator and elements stayed
// until the page did something else; the host now has the engine collect a
// moment after the page lets go of a tab. The probes are weak references,
// which a collection clears once nothing else holds their objects.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import { ACTIVE_TERM_JS, createPasswordProfile, openProfile } from "./terminal-helpers";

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
  });
});
