// The prompt editor and its templates in the real window, on the real
// markdown editor, against a real OpenSSH server: every file the editor
// fetches from "/vditor" is served, a text sent with Ctrl+Enter runs in the
// shell, several lines arrive as one paste, the history restores what was
// sent, a template is inserted with one click, history and templates
// survive a restart, the editor takes the app's theme, and a draft that
// reaches no session (after exit) stays in the editor.
import { writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until } from "selenium-webdriver";
import { missingGlyphs } from "./glyphs";
import { ARTIFACTS, startApp, type AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  createPasswordProfile,
  field,
  openProfile,
  screenText,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";

let sshd: TestSshd;
let app: AppHarness;

const EDITOR = ".terminal-view:not([style*='none']) .prompt-editor";

/**
 * Records, from now on, every "/vditor" URL the page asks for (scripts and
 * style sheets added to the document, XHR) and every load or script error
 * of one (fonts are checked at the end). The host answers an unknown path with the page shell, so a missing
 * file shows up as HTML where a script or style sheet was expected.
 */
const WATCH_VDITOR_JS = `
  window.__vditorUrls = new Set();
  window.__vditorErrors = [];
  const note = (url) => {
    if (url && new URL(url, location.href).pathname.startsWith("/vditor/"))
      window.__vditorUrls.add(new URL(url, location.href).href);
  };
  new MutationObserver((changes) => {
    for (const c of changes) {
      for (const n of c.addedNodes) {
        note(n.src || n.href);
        n.querySelectorAll?.("img[src]").forEach((img) => note(img.src));
      }
    }
  }).observe(document.documentElement, { childList: true, subtree: true });
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    note(String(url));
    return open.call(this, method, url, ...rest);
  };
  window.addEventListener("error", (e) => {
    const url = (e.target && (e.target.src || e.target.href)) || e.filename || "";
    if (String(url).includes("/vditor/")) window.__vditorErrors.push(url + ": " + (e.message || "load failed"));
  }, true);`;

/** The watched URLs, each fetched again: a URL answered with the page shell is missing. */
async function vditorRequests(): Promise<{ urls: string[]; missing: string[]; errors: string[] }> {
  const answer = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    // Also what was loaded before the watch began (the engine, loaded after the first paint).
    document.querySelectorAll("script[src], link[href]").forEach((n) => {
      const url = n.src || n.href;
      if (new URL(url).pathname.startsWith("/vditor/")) window.__vditorUrls.add(url);
    });
    for (const e of performance.getEntriesByType("resource")) {
      if (new URL(e.name).pathname.startsWith("/vditor/")) window.__vditorUrls.add(e.name);
    }
    const urls = [...window.__vditorUrls].sort();
    // A font of a style sheet that could not be loaded ends in "error".
    const fonts = [...document.fonts].filter((f) => f.status === "error").map((f) => "font " + f.family);
    Promise.all(urls.map(async (u) => {
      const r = await fetch(u);
      const body = await r.text();
      return r.ok && !/^\\s*<!doctype html/i.test(body) ? null : u;
    })).then((bad) => done(JSON.stringify({
      urls, missing: bad.filter((u) => u), errors: [...window.__vditorErrors, ...fonts] })));`);
  return JSON.parse(answer as string);
}

async function waitForEditor(): Promise<void> {
  await app.driver.wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor`)), 20_000);
}

/** The editor's text area in source mode. */
const editorInput = () => app.driver.findElement(By.css(`${EDITOR} .vditor-sv`));

const editorText = () =>
  app.driver.executeScript(
    `return document.querySelector(arguments[0] + " .vditor-sv").value`,
    EDITOR,
  ) as Promise<string>;

/** Types lines into the editor, a real Enter between them. */
async function typeInEditor(...lines: string[]) {
  const input = await editorInput();
  await input.click();
  for (let i = 0; i < lines.length; i++) {
    if (i > 0) await input.sendKeys(Key.ENTER);
    if (lines[i]) await input.sendKeys(lines[i]!);
  }
}

async function ctrlEnter() {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
}

const count = (screen: string, line: string) =>
  screen.split("\n").filter((l) => l.trim() === line).length;

const historyTexts = () =>
  app.driver.executeScript(
    `return [...document.querySelectorAll(arguments[0] + " .editor-history-text")].map((e) => e.textContent)`,
    EDITOR,
  ) as Promise<string[]>;

async function openHistory() {
  await app.driver.findElement(By.css(`${EDITOR} .editor-history-btn`)).click();
  await app.driver.wait(until.elementLocated(By.css(`${EDITOR} .editor-history-pop`)), 5_000);
}

beforeAll(async () => {
  sshd = await startSshd();
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
  await createPasswordProfile(app.driver, "Prompt", sshd.port);
  await app.driver.executeScript(WATCH_VDITOR_JS);
  await openProfile(app.driver, "Prompt");
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});

describe("the prompt editor under a connected terminal", () => {
  it("shows the real editor, every /vditor file it fetched served from the executable", async () => {
    await waitForEditor();
    const { urls, missing, errors } = await vditorRequests();
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(join(ARTIFACTS, "vditor-requests.txt"), urls.join("\n") + "\n");
    expect(urls.some((u) => u.includes("/vditor/dist/js/lute/lute.min.js"))).toBe(true);
    expect(missing).toEqual([]);
    expect(errors).toEqual([]);
    await app.screenshot("prompt-editor-dark");
    // The toolbar's symbols ("🕘", the maximise and collapse buttons) are drawn, none as a box.
    const toolbar = await missingGlyphs(app.driver, `${EDITOR} .editor-toolbar`);
    for (const ch of ["🕘", "🗖", "▼"]) expect(toolbar.checked).toContain(ch);
    expect(toolbar.missing).toEqual([]);
    const dark = await app.driver.executeScript(
      `return document.querySelector(arguments[0] + " .vditor").classList.contains("vditor--dark")`,
      EDITOR,
    );
    expect(dark).toBe(true);
    // The icon set is in the page once, loaded without a synchronous request.
    const icons = await app.driver.executeScript(
      `return document.querySelectorAll("symbol[id='vditor-icon-bold']").length`,
    );
    expect(icons).toBe(1);
  });

  it("sends one line with Ctrl+Enter; the shell runs it and the editor is emptied", async () => {
    await typeInEditor("echo prompt-$((2+3))");
    await ctrlEnter();
    await waitForScreen(app.driver, /^prompt-5 *$/m);
    await app.driver.wait(async () => (await editorText()).trim() === "", 5_000);
  });

  it("sends two lines as one paste: with Submit with Enter on, each runs once", async () => {
    await typeInEditor("echo one-$((1+1))", "echo two-$((2+1))");
    await ctrlEnter();
    const screen = await waitForScreen(app.driver, /^two-3 *$/m);
    expect(count(screen, "one-2")).toBe(1);
    expect(count(screen, "two-3")).toBe(1);
  });

  it("with Submit with Enter off, the pasted lines wait for Enter in the terminal", async () => {
    const toggle = await app.driver.findElement(By.css(`${EDITOR} .editor-submit-toggle input`));
    await toggle.click();
    await typeInEditor("echo three-$((1+2))", "echo four-$((2+2))");
    await ctrlEnter();
    // Both lines stand on the shell's input line; unbracketed, the first would have run by now.
    const pending = await waitForScreen(app.driver, /echo four-\$\(\(2\+2\)\) *$/m);
    expect(count(pending, "three-3")).toBe(0);
    await typeInTerminal(app.driver, "");
    const screen = await waitForScreen(app.driver, /^four-4 *$/m);
    expect(count(screen, "three-3")).toBe(1);
    await toggle.click();
  });

  it("lists what was sent in the history, newest first, and restores an entry", async () => {
    await openHistory();
    const texts = await historyTexts();
    expect(texts[0]).toMatch(/^echo three-\$\(\(1\+2\)\)\s+echo four/);
    expect(texts[texts.length - 1]).toBe("echo prompt-$((2+3))");
    const rows = await app.driver.findElements(By.css(`${EDITOR} .editor-history-item`));
    await rows[rows.length - 1]!.click();
    await app.driver.wait(async () => (await editorText()).includes("echo prompt-$((2+3))"), 5_000);
    expect(await app.driver.findElements(By.css(`${EDITOR} .editor-history-pop`))).toHaveLength(0);
    await ctrlEnter();
    await app.driver.wait(
      async () => count(await screenText(app.driver), "prompt-5") === 2,
      20_000,
    );
  });

  it("inserts a template made in the sidebar into the editor with one click", async () => {
    const d = app.driver;
    await d.findElement(By.css(".templates-header button")).click();
    await field(d, "Name").sendKeys("Greeting");
    await d
      .findElement(By.css(".modal textarea.template-content-input"))
      .sendKeys("echo template-$((3+4))");
    await d.findElement(By.xpath("//div[@class='modal']//button[text()='Save']")).click();
    const name = await d.wait(
      until.elementLocated(By.xpath("//div[contains(@class,'template-name') and .='Greeting']")),
      5_000,
    );
    await name.click();
    await d.wait(async () => (await editorText()).includes("echo template-$((3+4))"), 5_000);
    await ctrlEnter();
    await waitForScreen(d, /^template-7 *$/m);
  });
});

describe("instant rendering", () => {
  it("carries the text over a mode switch and renders code and math from shipped files", async () => {
    const d = app.driver;
    await typeInEditor("Run $x^2$ here:", "", "```bash", "echo rendered", "```");
    const modeButtons = () => d.findElements(By.css(`${EDITOR} .editor-mode-btn`));
    await (await modeButtons())[1]!.click();
    await d.wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor-ir .katex`)), 20_000);
    await d.wait(until.elementLocated(By.css(`${EDITOR} .vditor-ir code.hljs`)), 20_000);
    await app.screenshot("prompt-editor-instant-rendering");
    // On the dark theme nothing rendered is painted light (the light styles drew a white band).
    const light = await d.executeScript(
      `return [...document.querySelectorAll(arguments[0] + " .vditor-ir *")].flatMap((el) => {
         const m = getComputedStyle(el).backgroundColor.match(/[\\d.]+/g)?.map(Number) ?? [];
         const [r, g, b, a = 1] = m;
         const lightness = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
         return a > 0.1 && lightness > 0.5 ? [el.tagName + "." + el.className + " " + m] : [];
       });`,
      EDITOR,
    );
    expect(light).toEqual([]);
    const { missing, errors } = await vditorRequests();
    expect(missing).toEqual([]);
    expect(errors).toEqual([]);
    await (await modeButtons())[1]!.click();
    await d.wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor-sv`)), 20_000);
    const text = await editorText();
    expect(text).toContain("Run $x^2$ here:");
    expect(text).toContain("echo rendered");
    await (await editorInput()).clear();
  });
});

describe("after a restart of the program", () => {
  it("keeps the history and the templates, and the editor takes the light theme", async () => {
    const home = app.home;
    await app.driver.executeScript(`localStorage.setItem("quarnel.theme", "light")`);
    await app.stop();
    app = await startApp({ home });
    await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
    await app.driver.wait(
      until.elementLocated(By.xpath("//div[contains(@class,'template-name') and .='Greeting']")),
      10_000,
    );
    // The editor's engine loads once after the first paint and holds the
    // page's thread for a moment; the tab is opened once it is in.
    await app.driver.wait(
      async () => (await app.driver.executeScript("return typeof Lute")) !== "undefined",
      20_000,
    );
    await app.driver.executeScript(WATCH_VDITOR_JS);
    await openProfile(app.driver, "Prompt");
    await waitForEditor();
    const dark = await app.driver.executeScript(
      `return document.querySelector(arguments[0] + " .vditor").classList.contains("vditor--dark")`,
      EDITOR,
    );
    expect(dark).toBe(false);
    await openHistory();
    const texts = await historyTexts();
    // The restored entry was sent a second time, so it is there once.
    expect(texts[0]).toBe("echo template-$((3+4))");
    expect(texts[1]).toBe("echo prompt-$((2+3))");
    expect(texts).toHaveLength(4);
    await app.screenshot("prompt-editor-light");
    const { missing, errors } = await vditorRequests();
    expect(missing).toEqual([]);
    expect(errors).toEqual([]);
  });

  it("keeps a draft sent after exit in the terminal, saying the session is not connected", async () => {
    const d = app.driver;
    await d.findElement(By.css(`${EDITOR} .editor-history-btn`)).click(); // closes the pop-up
    await typeInTerminal(d, "exit");
    await waitForScreen(d, /^\[connection closed\] *$/m);
    await typeInEditor("echo kept-$((4+4))");
    await ctrlEnter();
    const notice = await d.wait(until.elementLocated(By.css(`${EDITOR} .editor-not-sent`)), 5_000);
    expect(await notice.getText()).toBe("Session is not connected");
    expect((await editorText()).trim()).toBe("echo kept-$((4+4))");
    await app.screenshot("prompt-editor-not-connected");
    await openHistory();
    expect(await historyTexts()).toHaveLength(4);
  });
});
