// Destroying the main window ends the process with status 0; a close request
// with no page listener closes the window too.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, expect, it } from "vitest";
import { startApp, type AppHarness } from "./harness";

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
