// Local storage lives in the per-user web-view data folder and survives a
// restart of the program.
import { afterEach, expect, it } from "vitest";
import { startApp, type AppHarness } from "./harness";

let app: AppHarness | undefined;
afterEach(async () => {
  await app?.stop();
  app = undefined;
});

it("keeps local storage across restarts", async () => {
  app = await startApp();
  const home = app.home;
  await app.driver.executeScript(`localStorage.setItem("quarnel.e2e", "kept")`);
  await app.stop();
  app = await startApp({ home });
  expect(await app.driver.executeScript(`return localStorage.getItem("quarnel.e2e")`)).toBe("kept");
});
