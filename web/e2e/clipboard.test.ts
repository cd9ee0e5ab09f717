// The system clipboard between the app and another program, with real X
// input: xclip offers text under one type at a time (UTF8_STRING as xterm
// does, Latin-1 STRING, text/plain) and the terminal's and the prompt
// editor's Paste take it; what the terminal copies, xclip reads back under
// each text type. Every other field of the window (the AI question box, the
// prompt editor, a dialog's field) takes the clipboard by Ctrl+V, Shift+Insert
// or the engine's menu, and the primary selection by a middle click.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import type { AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  createPasswordProfile,
  field,
  fieldText as fieldTextOf,
  openProfile,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import {
  chooseFromContextMenu,
  clipboardAs,
  offerOnClipboard,
  offerOnPrimary,
  pointAt,
  popupMenus,
  screenShot,
  startAppForInput,
  waitFor,
  xdotool,
} from "./x11";

let sshd: TestSshd;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

const TERMINAL = ".terminal-view:not([style*='none']) .xterm-screen";
const EDITOR = ".terminal-view:not([style*='none']) .prompt-editor";
const AI_BOX = ".ai-input-row textarea";
const DIALOG_NAME = ".modal label:first-of-type input";

beforeAll(async () => {
  sshd = await startSshd();
  ({ app, win } = await startAppForInput());
  await createPasswordProfile(d(), "Loopback", sshd.port);
  await openProfile(d(), "Loopback");
});
afterAll(async () => {
  await app?.stop();
  sshd?.stop();
});

const menuItem = (selector: string, label: string) =>
  chooseFromContextMenu(d(), win, selector, label);

describe("paste from another program", () => {
  it.each([
    ["UTF8_STRING", "utf8", "utf8-ünï✓"],
    ["STRING", "latin1", "latin1-café"],
    ["text/plain", "utf8", "plain-text"],
  ] as const)("takes %s text into the terminal from its menu's Paste", async (type, code, word) => {
    await offerOnClipboard(type, Buffer.from(`echo ${word}`, code));
    await menuItem(TERMINAL, "Paste");
    await waitForScreen(d(), new RegExp(`\\$ echo ${word}$`, "m"));
    await typeInTerminal(d(), "");
    await waitForScreen(d(), new RegExp(`^${word}\\n[^\\n]*\\$ *$`, "m"));
  });

  it("takes the text into the prompt editor from its menu's Paste", async () => {
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready]`)), 20_000);
    await offerOnClipboard("UTF8_STRING", "draft from xclip ✓");
    await menuItem(`${EDITOR} .vditor-sv`, "Paste");
    await waitFor("the pasted draft", async () =>
      (
        (await d().executeScript(
          `return document.querySelector(arguments[0]).value`,
          `${EDITOR} .vditor-sv`,
        )) as string
      ).includes("draft from xclip ✓")
        ? 1
        : null,
    );
  });
});

/** What a field of the window holds. */
const fieldText = (selector: string) => fieldTextOf(d(), selector);

/** Clicks into the field with the real pointer and empties it. */
async function emptyField(selector: string) {
  await pointAt(d(), win, selector);
  await xdotool("click", "1");
  await xdotool("key", "ctrl+a", "BackSpace");
  await waitFor(`${selector} empty`, async () =>
    (await fieldText(selector)).trim() === "" ? 1 : null,
  );
}

/** Pastes into the field under the pointer: keys, the engine's menu, or a middle click. */
async function pasteBy(how: string, selector: string) {
  if (how === "middle click") {
    await pointAt(d(), win, selector);
    await xdotool("click", "2");
  } else if (how === "menu") {
    await pointAt(d(), win, selector);
    await xdotool("click", "3");
    await waitFor("the engine's menu", async () => ((await popupMenus()).length ? 1 : null));
    await xdotool("key", "p"); // its Paste, by the item's mnemonic
  } else {
    await xdotool("key", how);
  }
}

describe("paste into the window's other fields", () => {
  it.each([
    ["the AI question box", "ctrl+v", AI_BOX],
    ["the AI question box", "menu", AI_BOX],
    ["the AI question box", "middle click", AI_BOX],
    ["the prompt editor", "shift+Insert", `${EDITOR} .vditor-sv`],
    ["the prompt editor", "middle click", `${EDITOR} .vditor-sv`],
  ])("takes the text into %s by %s", async (_, how, selector) => {
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready]`)), 20_000);
    await emptyField(selector);
    const word = `${how.replace(/\W/g, "-")}-über-✓`;
    if (how === "middle click") {
      await offerOnClipboard("UTF8_STRING", "clipboard-not-this");
      await offerOnPrimary("UTF8_STRING", word);
    } else {
      await offerOnClipboard("UTF8_STRING", word);
    }
    await pasteBy(how, selector);
    await waitFor(`${word} in ${selector}`, async () =>
      (await fieldText(selector)).includes(word) ? 1 : null,
    );
    expect((await fieldText(selector)).trim()).toBe(word);
  });

  it("undoes a paste into the prompt editor with Ctrl+Z", async () => {
    const selector = `${EDITOR} .vditor-sv`;
    await emptyField(selector);
    await offerOnClipboard("UTF8_STRING", "to-be-undone");
    await xdotool("key", "ctrl+v");
    await waitFor("the paste", async () =>
      (await fieldText(selector)).includes("to-be-undone") ? 1 : null,
    );
    // The editor keeps an undo step a moment after a change.
    await waitFor(
      "the undo",
      async () => {
        await xdotool("key", "ctrl+z");
        return (await fieldText(selector)).includes("to-be-undone") ? null : 1;
      },
      5_000,
    );
  });

  it("takes the text into a dialog's field, whose form keeps it", async () => {
    await d().findElement(By.xpath("//button[text()='+ New']")).click();
    await emptyField(DIALOG_NAME);
    await offerOnClipboard("UTF8_STRING", "from-the-clipboard");
    await xdotool("key", "ctrl+v");
    await waitFor("the paste", async () =>
      (await fieldText(DIALOG_NAME)) === "from-the-clipboard" ? 1 : null,
    );
    // Drawn again from its state, the form shows what its state holds.
    await d().findElement(By.css(".modal select option[value='privateKey']")).click();
    await waitFor("the key path field", async () =>
      (await d().findElements(By.xpath("//label[contains(., 'Key')]//input"))).length ? 1 : null,
    );
    expect(await field(d(), "Name").getAttribute("value")).toBe("from-the-clipboard");
    await d().findElement(By.xpath("//div[@class='modal']//button[text()='Cancel']")).click();
  });
});

describe("markup on the clipboard", () => {
  it("goes into the prompt editor's instant rendering from its menu's Paste as text, running none of it", async () => {
    const IR = `${EDITOR} .vditor-ir pre.vditor-reset`;
    await d()
      .findElement(By.css(`${EDITOR} .editor-mode-btn:nth-child(2)`))
      .click();
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor-ir`)), 20_000);
    await offerOnClipboard("UTF8_STRING", `<img src="none" onerror="window.__pasteRan = true">`);
    await menuItem(IR, "Paste");
    const ran = () => d().executeScript("return window.__pasteRan === true");
    await waitFor("the paste", async () =>
      (await ran()) || (await fieldText(IR)).includes("onerror") ? 1 : null,
    );
    // A picture of the same address, made after it: once it fails, the pasted one's failure would have come.
    await d().executeScript(
      `const probe = new Image();
       probe.onerror = () => (window.__probeFailed = true);
       probe.src = "none";`,
    );
    await waitFor("the probe's failure", async () =>
      (await d().executeScript("return window.__probeFailed === true")) ? 1 : null,
    );
    await screenShot("paste-markup-instant-rendering");
    expect(await ran()).toBe(false);
    expect(await fieldText(IR)).toContain(`onerror="window.__pasteRan = true"`);
    await d()
      .findElement(By.css(`${EDITOR} .editor-mode-btn:nth-child(2)`))
      .click();
    await d().wait(until.elementLocated(By.css(`${EDITOR}[data-ready] .vditor-sv`)), 20_000);
  });
});

describe("copy to another program", () => {
  it("offers the terminal's copied text under every text type", async () => {
    // Typed as ASCII (WebDriver's keys are unreliable past it): ü in octal.
    await typeInTerminal(d(), "printf 'copied-\\303\\274ber-%s\\n' 42");
    await waitForScreen(d(), /^copied-über-42$/m);
    // Selects the output line in the emulator, then copies it from the menu.
    await d().executeScript(`${ACTIVE_TERM_JS}
      const term = activeTerm();
      const buffer = term.buffer.active;
      for (let row = buffer.length - 1; row >= 0; row--) {
        if (buffer.getLine(row).translateToString(true) === "copied-über-42") {
          term.select(0, row, "copied-über-42".length);
          break;
        }
      }`);
    await menuItem(TERMINAL, "Copy");
    const targets = await waitFor("the app to own the clipboard", async () => {
      const list = (await clipboardAs("TARGETS")).toString();
      return list.includes("UTF8_STRING") ? list.split("\n") : null;
    });
    expect(targets).toEqual(expect.arrayContaining(["UTF8_STRING", "STRING", "text/plain"]));
    expect((await clipboardAs("UTF8_STRING")).toString("utf8")).toBe("copied-über-42");
    expect((await clipboardAs("STRING")).toString("latin1")).toBe("copied-über-42");
    expect((await clipboardAs("text/plain")).toString("utf8")).toBe("copied-über-42");
  });
});
