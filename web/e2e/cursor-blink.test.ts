// The terminal's cursor follows the desktop's blink settings, which the real
// host reads from GTK (here from the app's own GTK settings file, as GTK
// takes them where no settings daemon runs): with a short blink timeout the
// cursor stops blinking once the shell is quiet and blinks again at a key;
// with blinking off it never blinks.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  createPasswordProfile,
  openProfile,
  terminalInput,
} from "./terminal-helpers";

let sshd: TestSshd;
beforeAll(async () => {
  sshd = await startSshd();
});
afterAll(() => sshd?.stop());

/** The app with these lines in its GTK settings, and a tab at the shell's prompt. */
async function appWithGtkSettings(settings: string): Promise<AppHarness> {
  const home = mkdtempSync(join(tmpdir(), "quarnel-e2e-"));
  mkdirSync(join(home, "config", "gtk-3.0"), { recursive: true });
  writeFileSync(join(home, "config", "gtk-3.0", "settings.ini"), `[Settings]\n${settings}\n`);
  const app = await startApp({ home });
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
  await createPasswordProfile(app.driver, "Blink", sshd.port);
  await openProfile(app.driver, "Blink");
  return app;
}

const blinking = (d: WebDriver) =>
  d.executeScript(`${ACTIVE_TERM_JS} return activeTerm().options.cursorBlink;`) as Promise<boolean>;

async function waitForBlink(d: WebDriver, on: boolean, ms: number): Promise<void> {
  await d.wait(
    async () => (await blinking(d)) === on,
    ms,
    `the cursor never went ${on ? "blinking" : "steady"}`,
  );
}

describe("the terminal cursor and the desktop's blink settings", () => {
  it("blinks for the desktop's timeout after the last output or key, then stays lit", async () => {
    const app = await appWithGtkSettings("gtk-cursor-blink-timeout=3");
    try {
      expect(await app.invoke("desktop.cursor_blink")).toEqual({
        ok: true,
        value: { blink: true, timeout: 3 },
      });
      const d = app.driver;
      // Quiet since the prompt: 3 s on, then steady.
      await waitForBlink(d, false, 20_000);
      await (await terminalInput(d)).sendKeys("x");
      await waitForBlink(d, true, 3_000);
      await waitForBlink(d, false, 20_000);
    } finally {
      await app.stop();
    }
  });

  it("never blinks while the desktop has blinking off", async () => {
    const app = await appWithGtkSettings("gtk-cursor-blink=false");
    try {
      expect((await app.invoke("desktop.cursor_blink")).value).toMatchObject({ blink: false });
      const d = app.driver;
      await waitForBlink(d, false, 10_000);
      await (await terminalInput(d)).sendKeys("x");
      // The echo of the key is output too; neither starts a blink.
      await d.wait(
        async () =>
          (await d.executeScript(`${ACTIVE_TERM_JS}
            const b = activeTerm().buffer.active;
            return b.getLine(b.baseY + b.cursorY).translateToString(true).endsWith("x");`)) ===
          true,
        10_000,
      );
      expect(await blinking(d)).toBe(false);
    } finally {
      await app.stop();
    }
  });
});
