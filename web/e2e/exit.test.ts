// Destroying the main window ends the process with status 0; a close request
// with no page listener closes the window too; after the web process is
// killed, closing the window through the window manager still asks first and
// then exits.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { By, until } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { appProcesses } from "./terminal-helpers";
import { geometry, mainWindow, screenShot, waitFor, windowsNamed, xdotool } from "./x11";

let app: AppHarness | undefined;
afterEach(async () => {
  await app?.stop().catch(() => {});
  app = undefined;
});

// Waits for the exit; a confirmation the page shows on the way is accepted.
async function exitStatus(home: string): Promise<string> {
  const file = join(home, "exit-status");
  const end = Date.now() + 15_000;
  while (Date.now() < end) {
    if (existsSync(file)) return readFileSync(file, "utf8").trim();
    const dialog = await app!.invoke("test.dialog_state").catch(() => null);
    // Answering Exit destroys the window, so this call may lose its page.
    if (dialog?.ok && dialog.value) {
      await app!.invoke("test.dialog_answer", { button: "ok" }).catch(() => null);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the app did not exit");
}

it.each([["window.destroy"], ["window.close"]])(
  "%s ends the process with status 0",
  async (cmd) => {
    app = await startApp({ recordExitStatus: true });
    const home = app.home;
    // The answer may not arrive: the page goes away with the window.
    void app.driver
      .executeScript(`window.__QUARNEL_HOST__.invoke(arguments[0]).catch(() => {})`, cmd)
      .catch(() => {});
    expect(await exitStatus(home)).toBe("0");
  },
);

it("asks and exits on a close through the window manager after the web process was killed", async () => {
  app = await startApp({ recordExitStatus: true });
  const home = app.home;
  await app.driver.wait(until.elementLocated(By.css(".menu-bar")), 15_000);
  const webProcess = () => appProcesses(home).find((p) => p.exe.endsWith("/WebKitWebProcess"));
  const killed = webProcess()!.pid;
  process.kill(killed, "SIGKILL");
  // WebDriver's session ends with the page: from here on, only X input. The
  // host puts a new page in the dead one's place; a close request that comes
  // before it listens waits for it.
  await waitFor("a new web process", async () => {
    const pid = webProcess()?.pid;
    return pid !== undefined && pid !== killed ? pid : null;
  });
  const win = await mainWindow();
  await xdotool("windowactivate", "--sync", win);
  await xdotool("key", "alt+F4"); // openbox's Close
  const dialog = await waitFor(
    "the confirmation",
    async () => (await windowsNamed("^Exit Quarnel-Shell")).at(0),
    20_000,
  );
  await screenShot("exit-after-web-process-killed");
  expect(existsSync(join(home, "exit-status"))).toBe(false);
  // Its two buttons fill its bottom row, Cancel on the left and Exit on the right.
  const box = await geometry(dialog);
  await xdotool("mousemove", "--window", dialog, Math.round(box.width * 0.75), box.height - 14);
  await xdotool("click", "1");
  const status = await waitFor(
    "the exit",
    async () =>
      existsSync(join(home, "exit-status"))
        ? readFileSync(join(home, "exit-status"), "utf8").trim()
        : null,
    15_000,
  );
  expect(status).toBe("0");
});
