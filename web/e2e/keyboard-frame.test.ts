// The frame by keyboard alone, with real keys (xdotool under openbox;
// WebDriver only reads the page's state): F10 and F9 for the program in the
// terminal (cat -v, htop), Ctrl+Shift+F10 out of the terminal to the menus
// and back, F10 to them from elsewhere, the menus' keys, every modal holding the focus while Tab
// and Shift+Tab cycle in it with nothing reaching the shell behind, the tab
// strip's keys, real clicks on every tab of a bar they overflow, and an
// accessible name for each icon-only button in both languages.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import type { AppHarness } from "./harness";
import { startSshd, TEST_USER, type TestSshd } from "./sshd";
import {
  PROMPT,
  chooseSetting,
  createPasswordProfile,
  field,
  openProfile,
  screenText,
  waitForScreen,
} from "./terminal-helpers";
import { centreOf, pointAt, screenShot, waitFor, xdotool, startAppForInput } from "./x11";

let sshd: TestSshd;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

beforeAll(async () => {
  sshd = await startSshd();
  ({ app, win } = await startAppForInput());
  await createPasswordProfile(d(), "Loopback", sshd.port);
  // A profile without a password: connecting asks for it in the login dialog.
  await d().findElement(By.xpath("//button[text()='+ New']")).click();
  await field(d(), "Name").sendKeys("Ask");
  await field(d(), "Host").sendKeys("127.0.0.1");
  const port = await field(d(), "Port");
  await port.clear();
  await port.sendKeys(String(sshd.port));
  await field(d(), "Username").sendKeys(TEST_USER);
  await d().findElement(By.xpath("//button[text()='Save']")).click();
  await d().wait(
    until.elementLocated(By.xpath("//div[@class='profile-name' and .='Ask']")),
    10_000,
  );
  await openProfile(d(), "Loopback");
  await clickTerminal();
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});

const key = (...keys: string[]) => xdotool("key", "--clearmodifiers", ...keys);

/** The chord from the terminal to the menus; F10 itself is the program's. */
const MENU_CHORD = "ctrl+shift+F10";

/** Clicks into the active terminal with the real pointer and waits for its input to have the focus. */
async function clickTerminal() {
  await pointAt(d(), win, ".terminal-view:not([style*='none']) .xterm-screen");
  await xdotool("click", "1");
  await waitFor("the terminal's focus", async () => ((await focus()).terminal ? 1 : null));
}

interface Focus {
  /** The same number for the same element while the page lives. */
  id: number;
  /** The focused element's name: its label, else its text, else its tag. */
  name: string;
  role: string;
  /** The heading of the dialog holding it, if any. */
  dialog: string | null;
  terminal: boolean;
  /** The open menu's caption, if any. */
  openMenu: string | null;
}

/** What has the keyboard's focus, as a user would tell it. */
const focus = async (): Promise<Focus> =>
  JSON.parse(
    (await d().executeScript(`
      const el = document.activeElement;
      const box = el && el.closest('[role="dialog"], [role="alertdialog"]');
      const labelled = box && document.getElementById(box.getAttribute("aria-labelledby") || "");
      const label = el && el.labels && el.labels[0];
      const text = (el && (el.getAttribute("aria-label") ||
        (label && (label.firstChild.textContent || label.textContent)) ||
        el.placeholder || el.textContent || "")).trim();
      if (el && !el.__e2eId) el.__e2eId = (window.__e2eIds = (window.__e2eIds || 0) + 1);
      return JSON.stringify({
        id: el ? el.__e2eId : 0,
        name: text || (el ? el.tagName : "none"),
        role: (el && (el.getAttribute("role") || el.tagName.toLowerCase())) || "",
        dialog: labelled ? labelled.textContent : box ? "(unlabelled)" : null,
        terminal: !!el && el.classList.contains("xterm-helper-textarea"),
        openMenu: document.querySelector(".menu-button.open")?.textContent ?? null,
      });`)) as string,
  ) as Focus;

/** Presses a key and waits for the focus to settle on an element matching `want`. */
async function pressFor(keys: string, want: (f: Focus) => boolean, what: string): Promise<Focus> {
  await key(keys);
  let last: Focus | null = null;
  try {
    return await waitFor(
      what,
      async () => ((last = await focus()), want(last) ? last : null),
      3000,
    );
  } catch {
    throw new Error(`after ${keys}, wanted ${what}; focus was ${JSON.stringify(last)}`);
  }
}

/** Presses a key that moves the focus and waits for it to have moved. */
async function nextStop(keys: string): Promise<Focus> {
  const from = (await focus()).id;
  return pressFor(keys, (f) => f.id !== from, "the next stop");
}

/** The centre of the session list's row of the named profile, in window pixels. */
const rowCentre = async (name: string): Promise<[number, number]> =>
  (await d().executeScript(
    `const name = [...document.querySelectorAll(".session-list .profile-name")]
       .find((n) => n.textContent === arguments[0]);
     const r = name.getBoundingClientRect();
     return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    name,
  )) as [number, number];

const named = (name: string) => (f: Focus) => f.name === name;
const onTerminal = (f: Focus) => f.terminal;

describe("the terminal's way out", () => {
  it("F10 and F9 reach the program in the terminal: cat -v shows them, htop quits on F10", async () => {
    await clickTerminal();
    // Once bash has printed the mark it has left its line editor: the keys
    // go to the terminal driver's line, which cat reads.
    await xdotool("type", "echo cat-ready; cat -v");
    await key("Return");
    await waitForScreen(d(), /^cat-ready$/m);
    await key("F9", "F10", "Return");
    await waitForScreen(d(), /^\^\[\[20~\^\[\[21~$/m, 10_000);
    expect((await focus()).openMenu).toBeNull();
    await key("ctrl+c");
    await waitForScreen(d(), PROMPT);

    await xdotool("type", "htop");
    await key("Return");
    await waitForScreen(d(), /F10\s*Quit/, 10_000);
    await key("F10");
    await waitForScreen(d(), PROMPT, 10_000);
    expect((await focus()).terminal).toBe(true);
    await xdotool("type", "echo htop-done-$?");
    await key("Return");
    await waitForScreen(d(), /^htop-done-0$/m);
  });

  it("Ctrl+Shift+F10 goes to the File menu, the arrows and Escape move through the menus and back; the shell keeps every other key", async () => {
    await clickTerminal();
    // Tab and Ctrl+C still reach the shell.
    await xdotool("type", "echo /etc/hostnam");
    await key("Tab");
    await waitForScreen(d(), /echo \/etc\/hostname$/m);
    await key("Return");
    await waitForScreen(d(), /^\/etc\/hostname$/m);
    await xdotool("type", "sleep 60");
    await key("Return");
    await key("ctrl+c");
    await xdotool("type", "echo after-$((6*7))");
    await key("Return");
    await waitForScreen(d(), /^after-42$/m, 10_000);

    const before = await screenText(d());
    let f = await pressFor(MENU_CHORD, named("New Connection"), "the File menu's first item");
    expect(f).toMatchObject({ role: "menuitem", openMenu: "File" });
    await pressFor("Down", named("Exit"), "Exit, past the separator");
    f = await pressFor("Right", named("Linux Commands"), "the Help menu's first item");
    expect(f.openMenu).toBe("Help");
    await pressFor("Up", named("About Quarnel-Shell"), "Help's last item");
    f = await pressFor("Left", named("New Connection"), "File again");
    expect(f.openMenu).toBe("File");
    f = await pressFor("Escape", named("File"), "the File caption");
    expect(f.openMenu).toBeNull();
    expect(
      await d().findElement(By.xpath("//button[text()='File']")).getAttribute("aria-expanded"),
    ).toBe("false");
    await pressFor("Escape", onTerminal, "the terminal again");
    expect(await screenText(d())).toBe(before);
    await xdotool("type", "echo back-$((6*7))");
    await key("Return");
    await waitForScreen(d(), /^back-42$/m);
  });

  it("a menu opened by keys closes when the focus moves on; F10 opens it outside the terminal; with one open, the pointer on the other caption opens it", async () => {
    await pressFor(MENU_CHORD, named("New Connection"), "the File menu");
    let f = await pressFor("Tab", named("Settings"), "the Settings caption");
    expect(f.openMenu).toBeNull();
    await pressFor("Escape", onTerminal, "the terminal");

    // In the prompt editor under the terminal, F10 is the menus' key.
    const editorArea = ".terminal-view:not([style*='none']) .prompt-editor[data-ready] .vditor-sv";
    await d().wait(until.elementLocated(By.css(editorArea)), 20_000);
    await pointAt(d(), win, editorArea);
    await xdotool("click", "1");
    await waitFor("the editor's focus", async () => ((await focus()).terminal ? null : 1));
    const editor = (await focus()).id;
    f = await pressFor("F10", named("New Connection"), "the File menu from the editor");
    expect(f.openMenu).toBe("File");
    await key("Escape");
    await pressFor("Escape", (g) => g.id === editor, "the editor again");
    await clickTerminal();

    await pointAt(d(), win, ".menu-bar > .menu-item:first-of-type .menu-button");
    await xdotool("click", "1");
    await waitFor("File open", async () => ((await focus()).openMenu === "File" ? 1 : null));
    const help = await centreOf(d(), ".menu-item ~ .menu-item .menu-button");
    await xdotool("mousemove", "--window", win, help.x, help.y);
    await waitFor("Help open under the pointer", async () =>
      (await focus()).openMenu === "Help" ? 1 : null,
    );
    await clickTerminal();
    expect((await focus()).openMenu).toBeNull();
  });
});

interface DialogCase {
  name: string;
  /** Real keys or clicks that open it, from the terminal. */
  open: () => Promise<unknown>;
  heading: string;
  /** What takes the focus when it opens. */
  first: string;
  /** Whether Escape closes it. */
  escapeCloses: boolean;
  /** The button that closes it when Escape does not. */
  closeWith?: string;
  /** Where the focus goes on closing. */
  after: (f: Focus) => boolean;
}

const dialogs: DialogCase[] = [
  {
    name: "New Connection",
    open: () => key(MENU_CHORD, "Return"),
    heading: "New Connection",
    first: "Name",
    escapeCloses: false,
    closeWith: "Cancel",
    after: onTerminal,
  },
  {
    name: "Settings",
    open: async () => {
      await pressFor(MENU_CHORD, named("New Connection"), "the File menu");
      await key("Escape", "Tab", "Return");
    },
    heading: "Settings",
    first: "Language / 语言",
    escapeCloses: false,
    closeWith: "Cancel",
    after: named("Settings"),
  },
  {
    name: "About",
    open: async () => {
      await pressFor(MENU_CHORD, named("New Connection"), "the File menu");
      await key("Right", "End", "Return");
    },
    heading: "Quarnel-Shell",
    first: "Check for Updates",
    escapeCloses: false,
    closeWith: "Close",
    after: onTerminal,
  },
  {
    name: "Linux Commands",
    open: async () => {
      await pressFor(MENU_CHORD, named("New Connection"), "the File menu");
      await key("Right", "Return");
    },
    heading: "Linux Commands",
    first: "Search commands…",
    escapeCloses: true,
    after: onTerminal,
  },
  {
    name: "the close-tab dialog",
    open: async () => {
      await pressFor(MENU_CHORD, named("New Connection"), "the File menu");
      await key("Escape");
      for (let i = 0; i < 40 && (await focus()).role !== "tab"; i++) await nextStop("Tab");
      expect((await focus()).role).toBe("tab");
      await key("Delete");
    },
    heading: "Close terminal?",
    first: "Cancel",
    escapeCloses: true,
    after: (f) => f.role === "tab",
  },
  {
    name: "the login dialog",
    open: async () => {
      await xdotool("mousemove", "--window", win, ...(await rowCentre("Ask")));
      await xdotool("click", "--repeat", "2", "--delay", "80", "1");
    },
    heading: "Sign in — Ask",
    first: "Password",
    escapeCloses: false,
    closeWith: "Cancel",
    // Back to the terminal, or to the session list the row belongs to.
    after: (f) => f.terminal || f.role === "listbox" || f.role === "option",
  },
  {
    name: "New Template",
    open: async () => {
      await pointAt(d(), win, ".templates-section .btn");
      await xdotool("click", "1");
    },
    heading: "New Template",
    first: "Name",
    escapeCloses: false,
    closeWith: "Cancel",
    after: named("+ New"),
  },
];

describe("dialogs hold the focus", () => {
  it.each(dialogs)(
    "$name takes the focus, cycles Tab inside, lets nothing reach the shell and gives the focus back",
    async (c) => {
      await clickTerminal();
      // A Tab that reached the shell would complete this.
      if (!/echo \/etc\/hostnam$/m.test(await screenText(d()))) {
        await xdotool("type", "echo /etc/hostnam");
        await waitForScreen(d(), /echo \/etc\/hostnam$/m);
      }
      const before = await screenText(d());
      await c.open();
      let last: Focus | null = null;
      const opened = await waitFor(
        `${c.name} to take the focus`,
        async () => ((last = await focus()), last.dialog !== null ? last : null),
        5000,
      ).catch(() => {
        throw new Error(`${c.name} did not take the focus: ${JSON.stringify(last)}`);
      });
      expect(opened).toMatchObject({ dialog: c.heading, name: c.first });

      // Tab goes round every stop of the dialog and back to the first.
      const seen: Focus[] = [opened];
      for (let i = 0; i < 40; i++) {
        const f = await nextStop("Tab");
        expect(f.dialog, `Tab ${i + 1} left ${c.name}: ${JSON.stringify(f)}`).toBe(c.heading);
        if (f.id === opened.id) break;
        seen.push(f);
      }
      expect(seen.length).toBeGreaterThan(1);
      expect((await focus()).id).toBe(opened.id);
      // Shift+Tab from the first goes round to the last.
      const lastStop = seen.at(-1)!.id;
      await pressFor("shift+Tab", (f) => f.id === lastStop, "the last stop");
      if (c.name === "Settings") await screenShot("dialog-focus-settings");

      if (c.escapeCloses) {
        await key("Escape");
      } else {
        // Escape leaves it open; its button closes it.
        await key("Escape");
        expect((await focus()).dialog).toBe(c.heading);
        for (let i = 0; i < 40 && (await focus()).name !== c.closeWith; i++) {
          expect((await nextStop("Tab")).dialog).toBe(c.heading);
        }
        await key("Return");
      }
      let after: Focus | null = null;
      await waitFor(
        `the focus back after ${c.name}`,
        async () => ((after = await focus()), after.dialog === null && c.after(after) ? 1 : null),
        5000,
      ).catch(() => {
        throw new Error(`after ${c.name} closed the focus is on ${JSON.stringify(after)}`);
      });
      expect(await screenText(d())).toBe(before);
    },
  );
});

const tabState = async () =>
  JSON.parse(
    (await d().executeScript(`
      const bar = document.querySelector(".tab-bar").getBoundingClientRect();
      return JSON.stringify([...document.querySelectorAll(".tab-bar .tab")].map((t) => {
        const r = t.getBoundingClientRect();
        return { active: t.getAttribute("aria-selected") === "true",
                 shown: r.left >= bar.left - 0.5 && r.right <= bar.right + 0.5 };
      }));`)) as string,
  ) as { active: boolean; shown: boolean }[];

describe("many tabs", () => {
  it("every tab of 12 takes its real click and the active one is scrolled into view", async () => {
    // Real double-clicks on the profile's row; the list holds back a repeat
    // within its connect guard's 800 ms, so a dropped one is tried again.
    while ((await tabState()).length < 12) {
      const count = (await tabState()).length;
      await xdotool("mousemove", "--window", win, ...(await rowCentre("Loopback")));
      await xdotool("click", "--repeat", "2", "--delay", "80", "1");
      const opened = await waitFor(
        "a new tab",
        async () => ((await tabState()).length > count ? 1 : null),
        1500,
      ).catch(() => null);
      if (opened === null) continue;
      await waitForScreen(d(), PROMPT);
      const tabs = await tabState();
      const last = tabs.at(-1)!;
      expect(last).toEqual({ active: true, shown: true });
      // Only the bar scrolled: the frame around it stays in place.
      expect(
        await d().executeScript(
          `return [...document.querySelectorAll(".app-root, .app, .center")]
             .map((el) => el.scrollLeft + el.scrollTop).join(",") +
             ":" + document.querySelector(".sidebar-left").getBoundingClientRect().left`,
        ),
      ).toBe("0,0,0:0");
    }
    const widths = (await d().executeScript(
      `const b = document.querySelector(".tab-bar"); return [b.clientWidth, b.scrollWidth];`,
    )) as number[];
    expect(widths[1]).toBeGreaterThan(widths[0]!);

    for (const n of [2, 6, 12]) {
      const selector = `.tab-bar .tab:nth-of-type(${n})`;
      // The wheel over the bar scrolls it sideways until the tab is in sight.
      for (let i = 0; i < 40 && !(await tabState())[n - 1]!.shown; i++) {
        const state = await tabState();
        const firstShown = state.findIndex((t) => t.shown);
        await pointAt(d(), win, ".tab-bar");
        await xdotool("click", n - 1 < firstShown ? "4" : "5");
      }
      expect((await tabState())[n - 1]!.shown).toBe(true);
      // The lower part of the tab, where an overlay scroll bar would lie.
      const c = await centreOf(d(), selector);
      const hit = await d().executeScript(
        `return document.elementFromPoint(arguments[0], arguments[1]).closest(".tab") ===
           document.querySelector(arguments[2])`,
        c.x,
        c.y + 8,
        selector,
      );
      expect(hit, `tab ${n} under its own lower part`).toBe(true);
      await xdotool("mousemove", "--window", win, c.x, c.y + 8);
      await xdotool("click", "1");
      await waitFor(`tab ${n} active`, async () => ((await tabState())[n - 1]!.active ? 1 : null));
    }
    await screenShot("twelve-tabs");
    // The × of the active tab asks to close it; Escape keeps it.
    await pointAt(d(), win, ".tab-bar .tab.active .tab-close", 0, 4);
    await xdotool("click", "1");
    await d().wait(until.elementLocated(By.css('[role="alertdialog"]')), 5000);
    await key("Escape");
    await waitFor("the dialog to close", async () =>
      (await d().findElements(By.css('[role="alertdialog"]'))).length === 0 ? 1 : null,
    );
    expect((await tabState()).length).toBe(12);
  });

  it("the tab strip is one stop: arrows move, Enter and Space activate, Delete asks to close", async () => {
    // The click above left the focus on the active tab (the 12th).
    await pointAt(d(), win, ".tab-bar .tab.active .tab-title");
    await xdotool("click", "1");
    await waitFor("a tab's focus", async () => ((await focus()).role === "tab" ? 1 : null));
    await key("Home");
    await key("Return");
    await waitFor("tab 1 active and shown", async () => {
      const t = (await tabState())[0]!;
      return t.active && t.shown ? 1 : null;
    });
    await key("Right", "space");
    await waitFor("tab 2 active", async () => ((await tabState())[1]!.active ? 1 : null));
    await key("End", "Delete");
    await d().wait(until.elementLocated(By.css('[role="alertdialog"]')), 5000);
    expect((await focus()).name).toBe("Cancel");
    await key("Tab", "Return");
    await waitFor("tab 12 closed", async () => ((await tabState()).length === 11 ? 1 : null));
    expect((await tabState())[1]!.active).toBe(true);
    // Tab leaves the strip in one step: the next stop is not another tab.
    await pointAt(d(), win, ".tab-bar .tab.active .tab-title");
    await xdotool("click", "1");
    const next = await pressFor("Tab", (f) => f.role !== "tab", "a stop after the strip");
    expect(next.role).not.toBe("tab");
  });
});

describe("names of icon-only buttons", () => {
  beforeAll(async () => {
    // A prompt sent before: the history pop-up shows its entry and its ×.
    const history = [{ text: "uptime", ts: 1_700_000_000_000 }];
    await app.reloadWith(
      { "quarnel.promptHistory": JSON.stringify(history) },
      `!!document.querySelector(".session-list .profile-name")`,
    );
    await openProfile(d(), "Loopback");
  });

  /** Every visible button whose text holds no letter or digit, with WebDriver's computed label. */
  async function iconButtons(): Promise<{ text: string; label: string }[]> {
    const found: { text: string; label: string }[] = [];
    for (const button of await d().findElements(By.css("button"))) {
      if (!(await button.isDisplayed())) continue;
      const text = (
        (await d().executeScript("return arguments[0].textContent", button)) as string
      ).trim();
      if (/[\p{L}\p{N}]/u.test(text)) continue;
      found.push({ text, label: await button.getAccessibleName() });
    }
    return found;
  }

  /** Checks that each has a name with a letter in it; gives them. */
  const check = async (where: string) => {
    const found = await iconButtons();
    expect(found.length, where).toBeGreaterThan(0);
    for (const b of found) expect(b.label, `${where}: "${b.text}"`).toMatch(/\p{L}/u);
    return found;
  };

  const clickOn = async (selector: string) => {
    await pointAt(d(), win, selector);
    await xdotool("click", "1");
  };

  it.each(["en", "zh"])("each has a name from the program's texts (%s)", async (locale) => {
    if (locale === "zh") {
      await d().findElement(By.xpath("//button[text()='Settings']")).click();
      await chooseSetting(d(), "简体中文", "zh");
      await d().findElement(By.css(".settings-modal .btn-primary")).click();
    }
    const shown = await check("the window");
    const toggles = shown.filter((b) => b.text === "◀" || b.text === "▶").map((b) => b.label);
    expect(new Set(toggles).size, `the two sidebar toggles are told apart: ${toggles}`).toBe(2);
    const maximise = shown.find((b) => b.text === "🗖");
    expect(maximise?.label).toMatch(locale === "zh" ? /[\u4e00-\u9fff]/u : /^Maximize/);

    await clickOn(".editor-history-btn");
    await d().wait(until.elementLocated(By.css(".editor-history-del")), 5000);
    expect((await check("prompt history")).map((b) => b.text)).toContain("×");
    await clickOn(".editor-history-btn");

    await clickTerminal();
    await pressFor(MENU_CHORD, (f) => f.openMenu !== null, "a menu");
    await key("Right", "Return");
    await d().wait(until.elementLocated(By.css(".commands-close")), 5000);
    await check("Linux Commands");
    expect(await d().findElement(By.css(".commands-close")).getAccessibleName()).toBe(
      locale === "zh" ? "关闭" : "Close",
    );
    await key("Escape");

    // Both sidebars collapsed: their strips are buttons named "Expand sidebar".
    await clickOn(".sidebar-left .sidebar-tab-toggle");
    await clickOn(".ai-header .sidebar-tab-toggle");
    const expand = locale === "zh" ? "展开侧栏" : "Expand sidebar";
    const collapsed = await check("collapsed sidebars");
    expect(collapsed.filter((b) => b.label === expand).map((b) => b.text)).toEqual(["▶", "◀"]);
    await clickOn(".sidebar-left .sidebar-tab-toggle");
    await clickOn(".sidebar-right .sidebar-collapsed-strip");
    await d().wait(until.elementLocated(By.css(".ai-header")), 5000);
  });
});
