// What the window shows while settings change and at small sizes: a
// terminal that follows the app's theme turns light while the Settings
// dialog is still open, an open prompt editor speaks the new language at
// once (the markdown editor's own texts included), a full AI conversation
// stays off the button below it, and no column draws over another down to
// 1024x768, nor with the text scaled 1.5x.
import { readFileSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { readPng } from "../testing/png";
import { startApp, type AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  chooseSetting,
  createPasswordProfile,
  openProfile,
  PROMPT,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import { mainWindow, waitFor, xdotool } from "./x11";

const EDITOR = ".terminal-view:not([style*='none']) .prompt-editor";

let sshd: TestSshd;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

/** A conversation longer than the AI sidebar shows at once. */
const conversation = JSON.stringify(
  Array.from({ length: 24 }, (_, i) =>
    i % 2 === 0
      ? { role: "user", content: `Question ${i / 2}: how do I list the files of a folder?` }
      : {
          role: "assistant",
          content: `Answer ${(i - 1) / 2}: run ls -la in the folder; it lists every file, hidden ones included, with sizes and times.`,
        },
  ),
);

/** Starts the app with a full AI conversation and one tab on the test sshd. */
async function startWithTab(): Promise<void> {
  app = await startApp();
  await d().wait(until.elementLocated(By.css(".session-list")), 15_000);
  await app.reloadWith(
    { "quarnel.aiHistory": conversation },
    `document.querySelectorAll(".ai-messages .ai-msg").length === 24`,
  );
  win = await mainWindow();
  await createPasswordProfile(d(), "Looks", sshd.port);
  await openProfile(d(), "Looks");
  await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor`)), 20_000);
}

beforeAll(async () => {
  sshd = await startSshd();
  await startWithTab();
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});
// A check that failed with the Settings dialog open leaves the window, in
// English, to the next one.
afterEach(async () => {
  const general = await d().findElements(
    By.xpath("//div[contains(@class,'settings-modal')]//button[.='General' or .='常规']"),
  );
  if (general.length === 0) return;
  await general[0]!.click();
  await chooseSetting(d(), "English", "en");
  await closeSettings("Cancel");
});

async function openSettings(tab: string) {
  await d().findElement(By.css(".menu-bar > .menu-button")).click();
  await d().wait(until.elementLocated(By.css(".settings-modal")), 5_000);
  await d()
    .findElement(By.xpath(`//div[contains(@class,'settings-modal')]//button[.='${tab}']`))
    .click();
}

async function closeSettings(button: string) {
  await d()
    .findElement(By.xpath(`//div[contains(@class,'settings-modal')]//button[.='${button}']`))
    .click();
  await d().wait(async () => (await d().findElements(By.css(".settings-modal"))).length === 0);
}

/** Picks the app theme in the Settings dialog and closes it. */
async function chooseTheme(theme: "dark" | "light") {
  await openSettings("Appearance");
  await chooseSetting(d(), theme === "dark" ? "Dark" : "Light", theme);
  await closeSettings("Cancel");
}

/** The colours one screenshot of the page shows at points given in CSS pixels. */
async function shownColours(points: number[][], shot: string): Promise<string[]> {
  const pixels = readPng(readFileSync(await app.screenshot(shot)));
  const ratio = (await d().executeScript("return window.devicePixelRatio || 1")) as number;
  return points.map(([x, y]) => {
    const i = (Math.floor(y! * ratio) * pixels.width + Math.floor(x! * ratio)) * pixels.channels;
    return `#${[0, 1, 2].map((c) => pixels.data[i + c]!.toString(16).padStart(2, "0")).join("")}`;
  });
}

describe("settings chosen in the open dialog", () => {
  it("turn every open terminal light with the frame when its theme follows the app", async () => {
    // A second tab: the first one is then hidden while the theme changes.
    await openProfile(d(), "Looks");
    await typeInTerminal(d(), "clear");
    await waitForScreen(d(), PROMPT);
    // The shown terminal's palette, and two points beside the dialog: the
    // terminal's empty lower part and the active tab, both of the frame's
    // editor background, under the same backdrop.
    const shown = async (shot: string) => {
      const at = JSON.parse(
        (await d().executeScript(`${ACTIVE_TERM_JS}
          const view = document.querySelector(".terminal-view:not([style*='none'])");
          const screen = view.querySelector(".xterm-screen").getBoundingClientRect();
          const tab = document.querySelector(".tab-bar .tab.active").getBoundingClientRect();
          return JSON.stringify({ palette: activeTerm().options.theme.background,
            terminal: [screen.left + 20, screen.top + screen.height * 0.7],
            tab: [tab.left + 4, tab.top + 4] });`)) as string,
      );
      const [terminal, tab] = await shownColours([at.terminal, at.tab], shot);
      return `palette ${at.palette}, terminal drawn ${terminal}, tab drawn ${tab}`;
    };
    const light = (seen: string) =>
      /^palette #ffffff, terminal drawn (#\w+), tab drawn \1$/.test(seen);
    expect(await shown("looks-dark")).toMatch(
      /^palette #1e1e1e, terminal drawn (#\w+), tab drawn \1$/,
    );

    await openSettings("Appearance");
    await chooseSetting(d(), "Light", "light");
    let seen = "";
    await d().wait(
      async () => light((seen = await shown("looks-light-chosen-in-dialog"))),
      5_000,
      () => `the open terminal did not turn light with the dialog open: ${seen}`,
    );
    await closeSettings("Cancel");
    // The tab that was hidden meanwhile shows the light palette too.
    await d().findElement(By.css(".tab-bar .tab:first-child")).click();
    await d().wait(
      async () => light((seen = await shown("looks-light-other-tab"))),
      5_000,
      () => `the hidden terminal did not turn light: ${seen}`,
    );
    await chooseTheme("dark");
  });

  it("switch every text of the open prompt editor to the new language, keeping its text", async () => {
    const editorTexts = () =>
      d().executeScript(
        `const editor = document.querySelector(arguments[0]);
         const q = (s) => editor.querySelector(s);
         return JSON.stringify({
           placeholder: q(".vditor-ir pre.vditor-reset")?.getAttribute("placeholder"),
           outline: q(".vditor-outline__title")?.textContent,
           outlineShown: q(".vditor-outline")?.style.display !== "none",
           text: q(".vditor-ir pre.vditor-reset")?.textContent,
           history: q(".editor-history-btn").title,
           send: q(".editor-send").textContent });`,
        EDITOR,
      ) as Promise<string>;
    // Instant rendering with the outline shown: the markdown editor's own texts.
    await d()
      .findElement(By.css(`${EDITOR} .editor-mode-btn:nth-child(2)`))
      .click();
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor-ir`)), 20_000);
    await d()
      .findElement(By.css(`${EDITOR} .editor-mode-btn:nth-child(1)`))
      .click();
    await d()
      .findElement(By.css(`${EDITOR} .vditor-ir pre.vditor-reset`))
      .sendKeys("Kept");
    expect(JSON.parse(await editorTexts())).toMatchObject({
      placeholder: expect.stringMatching(/^Draft your prompt here\./),
      outline: "Outline",
      outlineShown: true,
      text: "Kept",
      history: "Previously sent prompts",
    });

    await openSettings("General");
    await chooseSetting(d(), "简体中文", "zh");
    const chinese = JSON.stringify({
      placeholder:
        "在这里撰写提示词。多行文本会作为一个括号粘贴块发送，不会被逐行执行。按 Ctrl+Enter 发送。",
      outline: "大纲",
      outlineShown: true,
      text: "Kept",
      history: "之前发送过的提示词",
      send: "发送 ⏎",
    });
    let last = "";
    await d()
      .wait(async () => (last = await editorTexts()) === chinese, 10_000)
      .catch(() => {
        throw new Error(`the open editor did not follow the language: ${last}`);
      });
    await chooseSetting(d(), "English", "en");
    await d()
      .wait(async () => {
        const { outline, outlineShown, text } = JSON.parse((last = await editorTexts()));
        return outline === "Outline" && outlineShown && text === "Kept";
      }, 10_000)
      .catch(() => {
        throw new Error(`the open editor did not return to English: ${last}`);
      });
    await closeSettings("Cancel");
    // Back to source mode with an empty editor for the checks below.
    await d()
      .findElement(By.css(`${EDITOR} .editor-mode-btn:nth-child(2)`))
      .click();
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor-sv`)), 20_000);
    await d().executeScript(
      `const t = document.querySelector(arguments[0] + " .vditor-sv"); t.value = ""; t.dispatchEvent(new Event("input", { bubbles: true }));`,
      EDITOR,
    );
  });
});

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The boxes of the window's columns and of what sits near their edges, and
 * what takes a click at the centre (and near the corners) of each control.
 */
const MEASURE_JS = `
  const box = (e) => { const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
  const one = (s) => document.querySelector(s);
  const editor = one(arguments[0]);
  // Whether every probe point of the element is taken by it (or what it holds).
  const hits = (e) => { const r = e.getBoundingClientRect();
    const points = [[r.left + r.width / 2, r.top + r.height / 2], [r.left + 3, r.top + 3],
      [r.right - 3, r.top + 3], [r.left + 3, r.bottom - 3], [r.right - 3, r.bottom - 3]];
    return points.map(([x, y]) => { const at = document.elementFromPoint(x, y);
      return at && (e === at || e.contains(at)) ? "" : (at ? at.className || at.tagName : "none"); })
      .filter((s) => s !== "").join(","); };
  const controls = [...editor.querySelectorAll(".editor-toolbar > *:not(.editor-toolbar-spacer)")];
  // The most lines any one text of the control takes.
  const lines = (e) => { const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT); let most = 0;
    for (let t = walk.nextNode(); t; t = walk.nextNode()) { const range = document.createRange();
      range.selectNodeContents(t);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      most = Math.max(most, tops.size); }
    return most; };
  const question = one(".ai-panel textarea");
  return JSON.stringify({
    window: [window.innerWidth, window.innerHeight],
    left: box(one(".sidebar-left")), center: box(one(".center")), right: box(one(".sidebar-right")),
    toolbar: box(editor.querySelector(".editor-toolbar")),
    controls: controls.map((c) => ({ name: c.className, box: box(c), lines: lines(c),
      covered: hits(c) })),
    question: { box: box(question), covered: hits(question) },
  });`;

interface Measured {
  window: [number, number];
  left: Box;
  center: Box;
  right: Box;
  toolbar: Box;
  controls: { name: string; box: Box; lines: number; covered: string }[];
  question: { box: Box; covered: string };
}

const inside = (inner: Box, outer: Box) =>
  inner.left >= outer.left - 0.5 &&
  inner.right <= outer.right + 0.5 &&
  inner.top >= outer.top - 0.5 &&
  inner.bottom <= outer.bottom + 0.5;

/** Checks that the columns do not overlap and that every control is whole and takes its clicks. */
async function expectColumnsApart(): Promise<Measured> {
  const m = JSON.parse((await d().executeScript(MEASURE_JS, EDITOR)) as string) as Measured;
  const report = JSON.stringify(m);
  expect(m.left.right, report).toBeLessThanOrEqual(m.center.left + 0.5);
  expect(m.center.right, report).toBeLessThanOrEqual(m.right.left + 0.5);
  expect(inside(m.toolbar, m.center), report).toBe(true);
  for (const c of m.controls) {
    expect({ name: c.name, inside: inside(c.box, m.toolbar), lines: c.lines }, report).toEqual({
      name: c.name,
      inside: true,
      lines: 1,
    });
    expect({ name: c.name, covered: c.covered }).toEqual({ name: c.name, covered: "" });
  }
  expect(inside(m.question.box, m.right), report).toBe(true);
  expect(m.question.covered, report).toBe("");
  return m;
}

/** Sizes the window from outside; the page then measures the size over the zoom of its text. */
async function resizeWindow(width: number, height: number, zoom = 1) {
  await xdotool("windowsize", "--sync", win, width, height);
  await waitFor(`the page at ${width}x${height}`, async () => {
    const size = (await d().executeScript("return [window.innerWidth, window.innerHeight]")) as [
      number,
      number,
    ];
    return size[0] === Math.round(width / zoom) && size[1] === Math.round(height / zoom)
      ? size
      : null;
  });
}

describe("nothing covered", () => {
  it("draws no message of a full AI conversation over the Explain Selection button, in both themes", async () => {
    const measure = async () =>
      JSON.parse(
        (await d().executeScript(`
          const list = document.querySelector(".ai-messages");
          const button = [...document.querySelectorAll(".ai-input-row button")]
            .find((b) => b.textContent === "Explain Selection");
          const l = list.getBoundingClientRect(), b = button.getBoundingClientRect();
          const probe = [[b.left + b.width / 2, b.top + b.height / 2], [b.left + 2, b.top + 2],
            [b.right - 2, b.top + 2]];
          return JSON.stringify({ full: list.scrollHeight > list.clientHeight,
            listBottom: l.bottom, buttonTop: b.top, gap: b.top - l.bottom,
            takenBy: probe.map(([x, y]) => document.elementFromPoint(x, y) === button) });`)) as string,
      ) as {
        full: boolean;
        listBottom: number;
        buttonTop: number;
        gap: number;
        takenBy: boolean[];
      };
    for (const theme of ["dark", "light"] as const) {
      await chooseTheme(theme);
      for (const at of ["end", "middle"]) {
        await d().executeScript(
          `const list = document.querySelector(".ai-messages");
           list.scrollTop = arguments[0] === "end" ? list.scrollHeight : list.scrollHeight / 2;`,
          at,
        );
        const m = await measure();
        expect({ theme, at, ...m }).toEqual({
          theme,
          at,
          full: true,
          listBottom: m.listBottom,
          buttonTop: m.buttonTop,
          gap: 8,
          takenBy: [true, true, true],
        });
      }
      await app.screenshot(`looks-ai-full-conversation-${theme}`);
    }
    await chooseTheme("dark");
  });

  it("keeps the columns apart and the editor's toolbar whole inside its column from 1280x800 down to 1024x768", async () => {
    const normal = (await d().executeScript("return [window.innerWidth, window.innerHeight]")) as [
      number,
      number,
    ];
    for (const [width, height] of [
      [1280, 800],
      [1100, 768],
      [1024, 768],
    ] as const) {
      await resizeWindow(width, height);
      await expectColumnsApart();
    }
    await app.screenshot("looks-1024x768");
    await resizeWindow(normal[0], normal[1]);
  });
});

describe("with the text scaled 1.5x", () => {
  it("the window at its default 1280x800 keeps the columns apart: the AI question box takes a click at its centre", async () => {
    // The same folders again (the profile and the conversation are kept),
    // with the page zoomed by the scaled text: the window's 1280x800 pixels
    // are 853x533 of the page's. WebDriver's clicks miss on a zoomed page,
    // so the tab is opened by the row's double-click event.
    const home = app.home;
    await app.stop();
    app = await startApp({ home, env: { GDK_DPI_SCALE: "1.5" } });
    await d().wait(until.elementLocated(By.css(".session-list .profile-name")), 15_000);
    await d().executeScript(
      `document.querySelector(".session-list .profile-info")
         .dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));`,
    );
    await waitForScreen(d(), PROMPT);
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor`)), 20_000);
    expect((await expectColumnsApart()).window).toEqual([853, 533]);
    await app.screenshot("looks-text-1.5");
  });
});
