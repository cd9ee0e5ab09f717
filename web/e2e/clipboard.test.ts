// The system clipboard between the app and another program, with real X
// input: xclip offers text under one type at a time (UTF8_STRING as xterm
// does, Latin-1 STRING, text/plain) and the terminal's and the prompt
// editor's Paste take it; what the terminal copies, xclip reads back under
// each text type.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import type { AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  createPasswordProfile,
  openProfile,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import {
  chooseFromContextMenu,
  clipboardAs,
  offerOnClipboard,
  startAppForInput,
  waitFor,
} from "./x11";

let sshd: TestSshd;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

const TERMINAL = ".terminal-view:not([style*='none']) .xterm-screen";
const EDITOR = ".terminal-view:not([style*='none']) .prompt-editor";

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
