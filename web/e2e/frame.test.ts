// The app frame in the real window: both themes drawn, the menus in the
// stored language with every character drawn, and every close request
// passing the native confirmation.
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until } from "selenium-webdriver";
import { detectsMissingGlyph, missingGlyphs } from "./glyphs";
import { startApp, type AppHarness } from "./harness";
import { readPng, type Pixels } from "../testing/png";

let app: AppHarness;

beforeAll(async () => {
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".menu-bar")), 15_000);
});
afterAll(async () => {
  await app?.stop();
});

/** Stores preferences and reloads the page once the frame has set its theme. */
const reloadWith = (prefs: Record<string, string>) =>
  app.reloadWith(
    prefs,
    `document.querySelector(".menu-bar") && document.documentElement.dataset.theme`,
  );

/** The colour at a point of the page, in CSS pixels. */
function colourAt(p: Pixels, x: number, y: number, ratio: number): string {
  const i = (Math.floor(y * ratio) * p.width + Math.floor(x * ratio)) * p.channels;
  return `#${[p.data[i], p.data[i + 1], p.data[i + 2]]
    .map((v) => v.toString(16).padStart(2, "0"))
    .join("")}`;
}

function distinctColours(p: Pixels): number {
  const seen = new Set<number>();
  for (let i = 0; i < p.data.length; i += p.channels) {
    seen.add((p.data[i] << 16) | (p.data[i + 1] << 8) | p.data[i + 2]);
  }
  return seen.size;
}

/** The centre of an element of the frame, in CSS pixels. */
async function centreOf(selector: string): Promise<{ x: number; y: number }> {
  return (await app.driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    selector,
  )) as { x: number; y: number };
}

describe("themes", () => {
  it("draws the frame in both themes", async () => {
    const shots: Record<string, Pixels> = {};
    for (const theme of ["dark", "light"]) {
      await reloadWith({ "quarnel.theme": theme });
      expect(await app.driver.executeScript(`return document.documentElement.dataset.theme`)).toBe(
        theme,
      );
      // The page is painted in the new theme once the terminal area and the
      // menu bar both show its colours (the shot may come between paints).
      const expected = theme === "dark" ? ["#1e1e1e", "#252526"] : ["#ffffff", "#f3f3f3"];
      let seen: string[] = [];
      await app.driver.wait(
        async () => {
          shots[theme] = readPng(readFileSync(await app.screenshot(`frame-${theme}`)));
          const ratio = (await app.driver.executeScript(
            "return window.devicePixelRatio || 1",
          )) as number;
          const area = await centreOf(".terminal-area");
          const bar = await centreOf(".menu-bar");
          seen = [area, { x: bar.x - 200, y: bar.y }].map((p) =>
            colourAt(shots[theme]!, p.x, p.y, ratio),
          );
          return seen.join() === expected.join();
        },
        10_000,
        () => `the ${theme} theme was not painted: ${seen.join()}`,
      );
    }
    const ratio = (await app.driver.executeScript("return window.devicePixelRatio || 1")) as number;
    const area = await centreOf(".terminal-area");
    const bar = await centreOf(".menu-bar");
    bar.x -= 200; // clear of the title text
    // Each theme paints its own colours, and the frame draws more than a flat fill.
    expect(colourAt(shots.dark, area.x, area.y, ratio)).toBe("#1e1e1e");
    expect(colourAt(shots.light, area.x, area.y, ratio)).toBe("#ffffff");
    expect(colourAt(shots.dark, bar.x, bar.y, ratio)).toBe("#252526");
    expect(colourAt(shots.light, bar.x, bar.y, ratio)).toBe("#f3f3f3");
    expect(distinctColours(shots.dark)).toBeGreaterThan(10);
    expect(distinctColours(shots.light)).toBeGreaterThan(10);
    expect(Buffer.from(shots.dark.data).equals(Buffer.from(shots.light.data))).toBe(false);
    await reloadWith({ "quarnel.theme": "dark" });
  });
});

describe("language", () => {
  const menuTexts = async () =>
    (await app.driver.executeScript(
      `return Array.from(document.querySelectorAll(".menu-bar .menu-button"), (b) => b.textContent)`,
    )) as string[];

  it("shows the menus in the stored language", async () => {
    await reloadWith({ "quarnel.locale": "zh" });
    expect(await menuTexts()).toEqual(["文件", "设置", "帮助"]);
    await reloadWith({ "quarnel.locale": "en" });
    expect(await menuTexts()).toEqual(["File", "Settings", "Help"]);
  });

  it("draws every character of the Chinese frame, none as the missing-glyph box", async () => {
    await reloadWith({ "quarnel.locale": "zh", "quarnel.theme": "light" });
    await app.screenshot("frame-light-zh");
    const frame = await missingGlyphs(app.driver, ".app-root");
    for (const ch of "文件设置帮助") expect(frame.checked).toContain(ch);
    expect(frame.missing).toEqual([]);
    expect(await detectsMissingGlyph(app.driver, ".menu-bar")).toBe(true);
    await reloadWith({ "quarnel.locale": "en", "quarnel.theme": "dark" });
  });
});

describe("closing the window", () => {
  const dialogState = async () =>
    (await app.invoke("test.dialog_state")).value as {
      title: string;
    } | null;

  async function clickClose() {
    await app.driver.findElement(By.css(".window-control-close")).click();
    await app.driver.wait(async () => (await dialogState()) !== null, 10_000);
  }

  it("asks first, and Cancel keeps the window; a later close asks again", async () => {
    await clickClose();
    expect(await dialogState()).toMatchObject({ title: "Exit Quarnel-Shell?" });
    await app.invoke("test.dialog_answer", { button: "cancel" });
    await app.driver.wait(async () => (await dialogState()) === null, 5_000);
    expect(await app.invoke("window.title")).toEqual({ ok: true, value: "Quarnel-Shell" });

    await clickClose();
    await app.invoke("test.dialog_answer", { button: "cancel" });
    await app.driver.wait(async () => (await dialogState()) === null, 5_000);
    expect((await app.invoke("window.title")).ok).toBe(true);
  });

  it("asks in the interface language", async () => {
    await reloadWith({ "quarnel.locale": "zh" });
    await clickClose();
    expect(await dialogState()).toMatchObject({ title: "确认退出 Quarnel-Shell？" });
    await app.invoke("test.dialog_answer", { button: "cancel" });
    await app.driver.wait(async () => (await dialogState()) === null, 5_000);
    await reloadWith({ "quarnel.locale": "en" });
  });
});
