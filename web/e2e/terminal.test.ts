// The main road in the real window against a real OpenSSH server: a password
// profile made in the editor, a double-click that opens a terminal with a
// shell, a command typed and its answer read off the terminal's screen, and
// the closed line after "exit". The connected terminal is kept as a
// screenshot in both themes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { startSshd, TEST_PASSWORD, TEST_USER, type TestSshd } from "./sshd";
import { field, typeInTerminal, waitForScreen } from "./terminal-helpers";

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

const reloadWith = (prefs: Record<string, string>) =>
  app.reloadWith(prefs, `document.querySelector(".session-list li")`);

async function connectAndRun(theme: string) {
  const d = app.driver;
  const row = await d.wait(until.elementLocated(By.css(".session-list li")), 10_000);
  await d.actions().doubleClick(row).perform();
  await waitForScreen(d, new RegExp(`${TEST_USER}@.*\\$ *$`, "m"));
  await typeInTerminal(d, "echo quarnel-$((6*7))");
  const screen = await waitForScreen(d, /^quarnel-42 *$/m);
  expect(screen).toContain("echo quarnel-$((6*7))");
  await app.screenshot(`terminal-connected-${theme}`);
}

describe("terminal against a real server", () => {
  it("creates a password profile in the editor and saves it", async () => {
    const d = app.driver;
    await d.findElement(By.xpath("//button[text()='+ New']")).click();
    await field(d, "Name").sendKeys("Loopback");
    await field(d, "Host").sendKeys("127.0.0.1");
    const port = await field(d, "Port");
    await port.clear();
    await port.sendKeys(String(sshd.port));
    await field(d, "Username").sendKeys(TEST_USER);
    await field(d, "Password").sendKeys(TEST_PASSWORD);
    await d.findElement(By.xpath("//button[text()='Save']")).click();
    // The row's second line (read from the page: the driver's element text comes back empty here).
    await d.wait(
      async () =>
        (await d.executeScript(
          `return document.querySelector(".session-list .profile-sub")?.textContent`,
        )) === `${TEST_USER}@127.0.0.1:${sshd.port}`,
      10_000,
    );
    expect(await d.findElements(By.css(".modal"))).toHaveLength(0);
  });

  it("opens a shell on double-click and shows the answer of a typed command (dark)", async () => {
    await connectAndRun("dark");
  });

  it("does the same in the light theme, then ends with the closed line after exit", async () => {
    await reloadWith({ "quarnel.theme": "light" });
    await connectAndRun("light");
    await typeInTerminal(app.driver, "exit");
    await waitForScreen(app.driver, /^\[connection closed\] *$/m);
    expect(await app.driver.findElements(By.css(".terminal-status"))).toHaveLength(0);
  });
});
