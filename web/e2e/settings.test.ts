// The Settings dialog and the screensaver in the real window, beside a
// connected terminal on the test sshd: the language, the theme and the
// terminal font size as the dialog sets them, and the idle cat whose
// dismissing key never reaches the shell.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  chooseSetting,
  PROMPT,
  createPasswordProfile,
  openProfile,
  screenText,
  typeInTerminal,
  waitForScreen,
  terminalInput,
} from "./terminal-helpers";

let sshd: TestSshd;
let app: AppHarness;

beforeAll(async () => {
  sshd = await startSshd();
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
  await createPasswordProfile(app.driver, "Settings box", sshd.port);
  await openProfile(app.driver, "Settings box");
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});

const texts = (selector: string) =>
  app.driver.executeScript(
    `return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent)`,
    selector,
  ) as Promise<string[]>;

async function openSettings() {
  await app.driver.findElement(By.css(".menu-bar > .menu-button")).click();
  await app.driver.wait(until.elementLocated(By.css(".settings-modal")), 5_000);
}

const clickButton = (text: string) =>
  app.driver
    .findElement(By.xpath(`//div[contains(@class,'settings-modal')]//button[.='${text}']`))
    .click();

async function closeDialog(button: string) {
  await clickButton(button);
  await app.driver.wait(
    async () => (await app.driver.findElements(By.css(".settings-modal"))).length === 0,
    5_000,
  );
}

describe("the Settings dialog", () => {
  it("switches the language of the menu, the dialog and the terminal tab at once, kept after Cancel", async () => {
    await openSettings();
    expect(await texts(".settings-tab")).toEqual(["General", "Appearance", "Editor"]);
    await chooseSetting(app.driver, "简体中文", "zh");
    await app.driver.wait(async () => (await texts(".settings-modal h3"))[0] === "设置", 5_000);
    expect(await texts(".menu-bar .menu-button")).toEqual(["文件", "设置", "帮助"]);
    await closeDialog("取消");

    // The connected tab's own menu speaks the new language too.
    const terminal = await app.driver.findElement(
      By.css(".terminal-view:not([style*='none']) .terminal-container"),
    );
    await app.driver.actions().contextClick(terminal).perform();
    await app.driver.wait(until.elementLocated(By.css(".context-menu")), 5_000);
    expect(await texts(".context-menu-item")).toEqual(["复制", "粘贴", "更多设置…"]);
    await app.driver.findElement(By.xpath("//button[.='更多设置…']")).click();
    await app.driver.wait(until.elementLocated(By.css(".settings-modal")), 5_000);
    expect(await texts(".settings-tab.active")).toEqual(["常规"]);
    await chooseSetting(app.driver, "English", "en");
    await app.driver.wait(async () => (await texts(".settings-modal h3"))[0] === "Settings", 5_000);
    await closeDialog("Cancel");
  });

  it("recolours the window behind the dialog when the theme changes", async () => {
    await openSettings();
    await clickButton("Appearance");
    await chooseSetting(app.driver, "Light", "light");
    await app.driver.wait(
      async () =>
        (await app.driver.executeScript("return document.documentElement.dataset.theme")) ===
        "light",
      5_000,
    );
    await app.screenshot("settings-light-behind-dialog");
    await closeDialog("Cancel");
    expect(await app.driver.executeScript("return document.documentElement.dataset.theme")).toBe(
      "light",
    );
    await openSettings();
    await clickButton("Appearance");
    await chooseSetting(app.driver, "Dark", "dark");
    await closeDialog("Cancel");
  });

  it("changes the terminal's font to the size saved from the dialog", async () => {
    const fontSize = () =>
      app.driver.executeScript(`${ACTIVE_TERM_JS} return activeTerm()?.options.fontSize`);
    expect(await fontSize()).toBe(14);
    await openSettings();
    await clickButton("Appearance");
    const box = await app.driver.findElement(By.css(".settings-modal input[type='number']"));
    await box.clear();
    await box.sendKeys("20");
    await closeDialog("Save");
    await app.driver.wait(async () => (await fontSize()) === 20, 5_000);
  });
});

describe("the screensaver", () => {
  it("shows the cat after a minute idle, and the dismissing key never reaches the shell", async () => {
    await typeInTerminal(app.driver, "clear");
    await waitForScreen(app.driver, PROMPT);
    await openSettings();
    await chooseSetting(app.driver, "1 min", "1");
    await closeDialog("Cancel");
    const idleFrom = Date.now();
    const overlayShown = async () =>
      (await app.driver.findElements(By.css(".screensaver-overlay"))).length > 0;
    await app.driver.wait(overlayShown, 100_000, "the screensaver did not show", 500);
    console.log(`screensaver shown after ${((Date.now() - idleFrom) / 1000).toFixed(1)} s idle`);
    // Wait for the cat to be drawn: the canvas holds non-transparent pixels.
    await app.driver.wait(
      async () =>
        (await app.driver.executeScript(`
          const c = document.querySelector(".screensaver-canvas");
          const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
          for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return true;
          return false;`)) === true,
      10_000,
    );
    await app.screenshot("screensaver-cat");
    // The cat has a canvas of its own size, 64 to 88 px high on screen, over the
    // dimmed window; the overlay still covers the window.
    const boxes = JSON.parse(
      (await app.driver.executeScript(`
        const box = (s) => { const r = document.querySelector(s).getBoundingClientRect();
                             return { width: r.width, height: r.height }; };
        return JSON.stringify({ cat: box(".screensaver-canvas"), overlay: box(".screensaver-overlay"),
                                window: { width: innerWidth, height: innerHeight } });`)) as string,
    ) as Record<"cat" | "overlay" | "window", { width: number; height: number }>;
    expect(boxes.overlay).toEqual(boxes.window);
    expect(boxes.cat.height).toBeGreaterThanOrEqual(64);
    expect(boxes.cat.height).toBeLessThanOrEqual(88);
    expect(boxes.cat.width).toBeCloseTo((boxes.cat.height * 340) / 256, 0);

    const input = await terminalInput(app.driver);
    await app.driver.actions().sendKeys("q").perform();
    await app.driver.wait(async () => !(await overlayShown()), 5_000);
    await input.sendKeys("echo after-saver");
    await typeInTerminal(app.driver, "");
    const screen = await waitForScreen(app.driver, /^after-saver *$/m);
    expect(screen).toMatch(/\$ echo after-saver *$/m);
    expect(await screenText(app.driver)).not.toMatch(/\$ qecho/);
  });
});
