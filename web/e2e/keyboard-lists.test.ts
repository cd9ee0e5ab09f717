// The lists by keyboard alone, in the real window with real X keys
// (xdotool; WebDriver only reads what the page shows): from the start to a
// connected session through the menu, the profile editor, the session list
// and the login dialog; Tab in the prompt editor; the prompt history; the
// Linux Commands list.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import type { AppHarness } from "./harness";
import { startSshd, TEST_PASSWORD, TEST_USER, type TestSshd } from "./sshd";
import {
  createPasswordProfile,
  openProfile,
  PROMPT,
  waitForScreen,
  waitForFirstCommand,
} from "./terminal-helpers";
import { pointAt, screenShot, waitFor, xdotool, startAppForInput } from "./x11";

let sshd: TestSshd;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

const EDITOR = ".terminal-view:not([style*='none']) .prompt-editor";

interface Focused {
  tag: string;
  cls: string;
  role: string;
  text: string;
  label: string;
}

/** What has the focus: its tag, class, role, own text and, for a field, its label's text. */
const focused = () =>
  d().executeScript(`
    const el = document.activeElement;
    return {
      tag: el.tagName.toLowerCase(),
      cls: String(el.className),
      role: el.getAttribute("role") || "",
      text: ((el.matches("li, [role=option]") && el.querySelector(".profile-name, .editor-history-text")) || el).textContent.trim(),
      label: (el.closest("label")?.textContent ?? "").trim(),
    };`) as Promise<Focused>;

const key = (...keys: string[]) => xdotool("key", "--clearmodifiers", ...keys);
const type = (text: string) => xdotool("type", "--delay", 20, text);

/**
 * Presses `press` until the focus is where `isThere` says (not at all when
 * it already is), at most `max` times; gives what has the focus then.
 */
async function pressUntil(
  what: string,
  press: string,
  isThere: (f: Focused) => boolean,
  max = 40,
): Promise<Focused> {
  for (let i = 0; ; i++) {
    // The page answers a key a moment later: look again briefly before the next press.
    const f = await waitFor(
      what,
      async () => ((f) => (isThere(f) ? f : null))(await focused()),
      300,
    ).catch(() => null);
    if (f) return f;
    if (i === max)
      throw new Error(
        `${what}: not reached in ${max} presses of ${press}; at ${JSON.stringify(await focused())}`,
      );
    await key(press);
  }
}

const waitFocus = (what: string, isThere: (f: Focused) => boolean) =>
  waitFor(what, async () => ((f) => (isThere(f) ? f : null))(await focused()), 10_000);

const editorText = () =>
  d().executeScript(
    `return document.querySelector(arguments[0] + " .vditor-sv").value`,
    EDITOR,
  ) as Promise<string>;

const history = async () =>
  (
    JSON.parse(
      (await d().executeScript(`return localStorage.getItem("quarnel.promptHistory")`)) as string,
    ) as { text: string }[]
  ).map((e) => e.text);

/** Opens an entry of the window's menu by keys: F10, across to the menu, down to the item. */
async function menuByKeys(menu: string, item: string): Promise<void> {
  // F10 opens File on its first item; Right goes on to Help.
  await key("F10");
  await waitFocus("the File menu", (f) => f.role === "menuitem");
  if (menu === "Help") await key("Right");
  await pressUntil(`"${item}"`, "Down", (f) => f.role === "menuitem" && f.text === item, 8);
  await key("Return");
}

/** A photograph of the screen once the page has drawn what it shows now. */
async function screenShotDrawn(name: string): Promise<void> {
  await d().executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  await screenShot(name);
}

/** A connected tab to work in: the one open, or one for the seeded profile. */
async function ensureTab(): Promise<void> {
  const tabs = await d().findElements(By.css(".terminal-view:not([style*='none'])"));
  if (tabs.length === 0) await openProfile(d(), "Seed");
  await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor-sv`)), 20_000);
}

/** A real click in the prompt editor of a connected tab. */
async function focusEditor(): Promise<void> {
  await ensureTab();
  await pointAt(d(), win, `${EDITOR} .vditor-sv`);
  await xdotool("click", "1");
  await waitFocus("the prompt editor", (f) => f.cls.includes("vditor-sv"));
}

beforeAll(async () => {
  sshd = await startSshd();
  ({ app, win } = await startAppForInput());
  // The later checks need a session of their own, should the walk stop early.
  await createPasswordProfile(d(), "Seed", sshd.port);
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});

describe("by keys alone", () => {
  it("goes from the start to a command's output in a session made and opened by keys", async () => {
    await menuByKeys("File", "New Connection");
    await pressUntil("the Name field", "Tab", (f) => f.label === "Name");
    await type("Walk");
    await key("Tab");
    await type("127.0.0.1");
    await key("Tab");
    await waitFocus("the Port field", (f) => f.label === "Port");
    await key("ctrl+a");
    await type(String(sshd.port));
    await key("Tab");
    await type(TEST_USER);
    // No password: the login dialog asks for it.
    await pressUntil("Save", "Tab", (f) => f.tag === "button" && f.text === "Save", 6);
    await key("Return");
    await d().wait(
      until.elementLocated(By.xpath("//div[@class='profile-name' and .='Walk']")),
      10_000,
    );

    await pressUntil("a session row", "Tab", (f) => f.tag === "li" && f.role === "option");
    await pressUntil("the Walk row", "Down", (f) => f.tag === "li" && f.text === "Walk", 4);
    await screenShotDrawn("keyboard-session-row-focus");

    await key("Return");
    await d().wait(until.elementLocated(By.xpath("//h3[.='Sign in — Walk']")), 10_000);
    await waitFocus(
      "the password field",
      (f) => f.tag === "input" && f.label.startsWith("Password"),
    );
    await type(TEST_PASSWORD);
    await key("Return");
    await waitForScreen(d(), PROMPT);
    await waitFocus("the terminal", (f) => f.cls.includes("xterm-helper-textarea"));
    await type("echo walk-$((6*7))");
    await key("Return");
    await waitForScreen(d(), /^walk-42 *$/m);
  });

  it("opens a row's own menu with the context-menu key and Shift+F10, and works it by keys", async () => {
    const menus = async () =>
      ((await app.invoke("test.host_state")).value as { contextMenus: number }).contextMenus;
    const nativeBefore = await menus();
    // Out of the terminal: the "+ New" editor's Cancel leaves the focus on "+ New", above the rows.
    await pointAt(d(), win, ".session-list-header button");
    await xdotool("click", "1");
    await pressUntil("Cancel", "Tab", (f) => f.tag === "button" && f.text === "Cancel", 12);
    await key("Return");
    await pressUntil("a session row", "Tab", (f) => f.tag === "li" && f.role === "option", 4);
    await pressUntil("the Seed row", "Home", (f) => f.text === "Seed", 1);
    for (const opener of ["Menu", "shift+F10"]) {
      await key(opener);
      await waitFocus(
        `Connect, first in the menu opened by ${opener}`,
        (f) => f.text === "Connect",
      );
      await key("Down");
      await waitFocus("Edit", (f) => f.role === "menuitem" && f.text === "Edit");
      await key("Escape");
      await waitFocus("the row again", (f) => f.tag === "li" && f.text === "Seed");
      expect(await d().findElements(By.css(".context-menu"))).toHaveLength(0);
    }
    // Edit by keys; the editor's Cancel gives the focus back to the row.
    await key("shift+F10");
    await waitFocus("Connect", (f) => f.text === "Connect");
    await key("End", "Up");
    await waitFocus("Edit", (f) => f.text === "Edit");
    await key("Return");
    await d().wait(until.elementLocated(By.xpath("//h3[.='Edit Connection']")), 5_000);
    await pressUntil("Cancel", "Tab", (f) => f.tag === "button" && f.text === "Cancel", 12);
    await key("Return");
    await waitFocus("the row after the editor", (f) => f.tag === "li" && f.text === "Seed");
    expect(await menus()).toBe(nativeBefore); // WebKit's own menu never showed
  });

  it("moves the focus out of the prompt editor with Tab and back with Shift+Tab, typing nothing", async () => {
    await focusEditor();
    await type("ls");
    await key("Tab");
    // Outline is disabled in source mode: Source is next.
    const next = await waitFocus("the next control", (f) => !f.cls.includes("vditor-sv"));
    expect(next.cls).toContain("editor-mode-btn");
    await key("shift+Tab");
    await waitFocus("the prompt editor again", (f) => f.cls.includes("vditor-sv"));
    expect(await editorText()).toBe("ls");
    await key("ctrl+a", "BackSpace");
  });

  it("restores, deletes and closes the prompt history by keys", async () => {
    await focusEditor();
    await key("ctrl+a", "BackSpace");
    for (const text of ["echo hist-one", "echo hist-two"]) {
      await type(text);
      await key("ctrl+Return");
      await d().wait(async () => (await history())[0] === text, 10_000);
    }
    const openHistory = async () => {
      await pressUntil("the History button", "Tab", (f) => f.cls.includes("editor-history-btn"), 4);
      await key("Return");
      return waitFocus("the newest entry", (f) => f.role === "option");
    };
    expect((await openHistory()).text).toBe("echo hist-two");
    await key("Down");
    await waitFocus("the older entry", (f) => f.text === "echo hist-one");
    await key("Return");
    await waitFocus("the editor after restoring", (f) => f.cls.includes("vditor-sv"));
    expect(await editorText()).toBe("echo hist-one");
    expect(await d().findElements(By.css(`${EDITOR} .editor-history-pop`))).toHaveLength(0);

    expect((await openHistory()).text).toBe("echo hist-two");
    await key("Delete");
    await waitFocus("the entry after the deleted one", (f) => f.text === "echo hist-one");
    expect(await history()).not.toContain("echo hist-two");
    expect(await history()).toContain("echo hist-one");
    await key("Escape");
    await waitFocus("the editor after Escape", (f) => f.cls.includes("vditor-sv"));
    expect(await d().findElements(By.css(`${EDITOR} .editor-history-pop`))).toHaveLength(0);
  });

  it("shows a command of the Linux Commands list chosen with the arrows and Enter", async () => {
    await menuByKeys("Help", "Linux Commands");
    await waitFocus("the search box", (f) => f.cls.includes("cmd-search"));
    await type("tar");
    await waitForFirstCommand(d(), "tar");
    await key("Down", "Down");
    const second = (await d().executeScript(`
      const box = document.querySelector(".cmd-search");
      const row = document.getElementById(box.getAttribute("aria-activedescendant") || "");
      return row === document.querySelectorAll(".cmd-list li")[1] ? row.querySelector(".cmd-name").textContent : null;`)) as
      string | null;
    expect(second).not.toBeNull();
    await key("Return");
    await d().wait(
      async () =>
        (await d().executeScript(
          `return document.querySelector(".cmd-detail-name")?.textContent`,
        )) === second,
      5_000,
    );
    expect((await focused()).cls).toContain("cmd-search");
    await screenShotDrawn("keyboard-commands-list");
    await key("Escape");
    await d().wait(
      async () => (await d().findElements(By.css(".commands-modal"))).length === 0,
      5_000,
    );
  });
});
