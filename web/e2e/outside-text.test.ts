// Text from outside in the real window, with real X input (xdotool under
// openbox), a real bash and cat on the tests' OpenSSH server and a
// chat-completions service on loopback: an answer's code block waits at the
// prompt whatever control characters it holds, the terminal's paste follows
// the remote program's paste mode and no paste runs itself (no signal
// character, a lone CR bracketed) or is changed by bash's line editor (one
// line bracketed too), code of several lines for a shell without bracketed
// paste (dash) waits for the user's answer and code ending in an empty line
// waits there for Enter, an answer draws nothing outside its message and
// fetches nothing by itself, the keyboard is the shell's again
// after the terminal's menu and after a Send to Terminal, and wide
// characters take the cells the server counts.
import { randomBytes } from "node:crypto";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import { startChatServer, type ChatServer } from "./chatServer";
import type { AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  PROMPT,
  createPasswordProfile,
  openProfile,
  typeInTerminal,
  waitForScreen,
  waitForFirstCommand,
} from "./terminal-helpers";
import {
  chooseFromContextMenu,
  offerOnClipboard,
  pointAt,
  screenShot,
  startAppForInput,
  waitFor,
  xdotool,
} from "./x11";

let sshd: TestSshd;
let chat: ChatServer;
/** A second loopback server: it only records what reaches it. */
let elsewhere: ChatServer;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;
const madeFiles: string[] = [];

/** A path in the shared temporary folder, unique to this run, removed at the end. */
function scratch(name: string): string {
  const path = join(tmpdir(), `quarnel-e2e-${name}-${randomBytes(4).toString("hex")}`);
  madeFiles.push(path);
  return path;
}

beforeAll(async () => {
  sshd = await startSshd();
  chat = await startChatServer();
  elsewhere = await startChatServer();
  ({ app, win } = await startAppForInput());
  await d().wait(until.elementLocated(By.css(".ai-settings")), 15_000);
  const inputs = await d().findElements(By.css(".ai-settings input:not([type='checkbox'])"));
  await inputs[0].sendKeys(chat.baseUrl);
  await inputs[1].sendKeys("e2e-model");
  await inputs[2].sendKeys("sk-e2e-outside-text");
  await d().findElement(By.xpath("//button[text()='Save Settings']")).click();
  await d().wait(async () => (await d().findElements(By.css(".ai-settings"))).length === 0, 10_000);
  await createPasswordProfile(d(), "Outside", sshd.port);
  await openProfile(d(), "Outside");
});
afterAll(async () => {
  await app?.stop();
  await chat?.stop();
  await elsewhere?.stop();
  sshd?.stop();
  for (const path of madeFiles) rmSync(path, { force: true });
});

const TERMINAL = ".terminal-view:not([style*='none']) .xterm-screen";
const LAST_ANSWER = ".ai-messages .ai-msg-assistant:last-of-type";

const ANSWERS = ".ai-messages .ai-msg-assistant:not(.ai-thinking)";

/** Asks the sidebar a question that the service answers with `content`; waits for its code blocks. */
async function answer(content: string, codeBlocks: number) {
  chat.reply(content);
  const count = () =>
    d().executeScript(
      `return [document.querySelectorAll(arguments[0]).length,
               document.querySelectorAll(".ai-thinking").length,
               document.querySelectorAll(arguments[1] + " .ai-code-block").length]`,
      ANSWERS,
      LAST_ANSWER,
    ) as Promise<number[]>;
  const [before] = await count();
  const box = await d().findElement(By.css(".ai-input-row textarea"));
  await box.sendKeys(`question ${before}`, Key.ENTER);
  await waitFor("the answer", async () => {
    const [answers, thinking, blocks] = await count();
    return answers === before! + 1 && thinking === 0 && blocks === codeBlocks ? true : null;
  });
}

/** A real left click on the n-th element matching the selector, scrolled into view first. */
async function realClick(selector: string, n = 0) {
  const point = (await d().executeScript(
    `const el = document.querySelectorAll(arguments[0])[arguments[1]];
     if (!el) return null;
     el.scrollIntoView({ block: "center" });
     const r = el.getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    selector,
    n,
  )) as { x: number; y: number } | null;
  if (!point) throw new Error(`nothing on the page matches ${selector}`);
  await xdotool("mousemove", "--window", win, point.x, point.y);
  await xdotool("click", "1");
}

/** Types with the real keyboard into whatever has the focus. */
const typeKeys = (text: string) => xdotool("type", "--delay", 30, text);

const bracketedPasteMode = () =>
  d().executeScript(
    `${ACTIVE_TERM_JS} return activeTerm().modes.bracketedPasteMode;`,
  ) as Promise<boolean>;

async function waitForPasteMode(on: boolean) {
  await waitFor(`bracketed paste ${on ? "on" : "off"}`, async () =>
    (await bracketedPasteMode()) === on ? true : null,
  );
}

/** Another program offers `text` on the clipboard as text/plain. */
const offerText = (text: string) => offerOnClipboard("text/plain", text);

/** The terminal's context menu with a real right click; then its Paste with a real click. */
const pasteFromMenu = () => chooseFromContextMenu(d(), win, TERMINAL, "Paste");

/** Drops what waits at the prompt, with the real keyboard. */
async function clearLine() {
  await xdotool("key", "ctrl+c");
  await waitForScreen(d(), PROMPT);
}

describe("an answer's code block sent to the terminal", () => {
  it("waits at the prompt with a paste end marker or a Ctrl+O inside, and the next key reaches the shell", async () => {
    const marked = scratch("mark");
    const ctrlO = scratch("ctrl-o");
    await answer(
      "Two ways:\n\n```bash\necho hello\x1b[201~\ntouch " +
        marked +
        "\necho done\n```\n\nor\n\n```bash\ntouch " +
        ctrlO +
        "\x0f\n```\n",
      2,
    );
    const block = `${LAST_ANSWER} .ai-code-block button`;

    await realClick(block, 0);
    await waitForScreen(d(), /\$ echo hello\[201~\ntouch \S+\necho done *$/m);
    // The keyboard is the terminal's now: the keys land after the sent text.
    await typeKeys(" #typed");
    const screen = await waitForScreen(d(), /^echo done #typed *$/m);
    expect(screen).not.toMatch(/^hello/m);
    expect(existsSync(marked)).toBe(false);
    await clearLine();

    await realClick(block, 1);
    await waitForScreen(d(), new RegExp(`\\$ touch ${ctrlO} *$`, "m"));
    await typeKeys(" #o");
    await waitForScreen(d(), new RegExp(`\\$ touch ${ctrlO} #o *$`, "m"));
    expect(existsSync(ctrlO)).toBe(false);
    await clearLine();
  });

  it("from the Linux Commands dialog, leaves the keyboard to the shell once Escape closes it", async () => {
    await d()
      .findElement(By.xpath("//button[contains(@class,'menu-button') and text()='Help']"))
      .click();
    await d().findElement(By.xpath("//button[text()='Linux Commands']")).click();
    await d().findElement(By.css(".cmd-search")).sendKeys("tar");
    await waitForFirstCommand(d(), "tar");
    await d().findElement(By.xpath("//ul[@class='cmd-list']/li[1]")).click();
    const command = (await d()
      .findElement(By.css(".cmd-detail .code-input"))
      .getAttribute("value")) as string;
    await realClick(".cmd-detail .ai-code-block button");
    await xdotool("key", "Escape");
    await d().wait(
      async () => (await d().findElements(By.css(".commands-modal"))).length === 0,
      5_000,
    );
    await typeKeys(" #k");
    const escaped = command.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    await waitForScreen(d(), new RegExp(`\\$ ${escaped} #k *$`, "m"));
    await clearLine();
  });
});

describe("the terminal's paste", () => {
  it("gives cat the plain lines, with the keyboard back in the shell after the menu", async () => {
    const file = scratch("paste");
    await typeInTerminal(d(), `cat > ${file}`);
    await waitForPasteMode(false); // bash turns it off while a command runs
    await offerText("line-one\nline-two\n");
    await pasteFromMenu();
    await typeKeys("last");
    await xdotool("key", "Return");
    await xdotool("key", "ctrl+d");
    await waitForScreen(d(), PROMPT);
    await waitFor("the file", async () =>
      existsSync(file) && readFileSync(file, "utf8") === "line-one\nline-two\nlast\n" ? true : null,
    ).catch(() => {
      throw new Error(`the file holds ${JSON.stringify(readFileSync(file, "latin1"))}`);
    });
  });

  it("marks the paste for bash at its prompt, so nothing runs, Shift+Insert too; Escape on the menu leaves the keyboard to the shell", async () => {
    await waitForPasteMode(true);
    const ran = scratch("pasted");
    await offerText(`echo one\x1b[201~\ntouch ${ran}\n`);
    await pasteFromMenu();
    const screen = await waitForScreen(d(), new RegExp(`^touch ${ran} *$`, "m"));
    expect(screen).not.toMatch(/^one/m);
    expect(existsSync(ran)).toBe(false);
    await clearLine();

    // The engine's own paste into the emulator takes the same way.
    const ranToo = scratch("shift-insert");
    await offerText(`echo two\x1b[201~\ntouch ${ranToo}\n`);
    await xdotool("key", "shift+Insert");
    const after = await waitForScreen(d(), new RegExp(`^touch ${ranToo} *$`, "m"));
    expect(after).not.toMatch(/^two/m);
    expect(existsSync(ranToo)).toBe(false);
    await clearLine();

    await pointAt(d(), win, TERMINAL);
    await xdotool("click", "3");
    await d().wait(until.elementLocated(By.css(".context-menu")), 5_000);
    await xdotool("key", "Escape");
    await d().wait(
      async () => (await d().findElements(By.css(".context-menu"))).length === 0,
      5_000,
    );
    await typeKeys("echo after-escape");
    await xdotool("key", "Return");
    await waitForScreen(d(), /^after-escape *$/m);
  });

  it("runs nothing by itself at bash's prompt: not with a Ctrl+C inside, not with a lone CR at its end", async () => {
    await waitForPasteMode(true);
    // The terminal driver would take the Ctrl+C as an interrupt, bash would
    // drop the paste and run what follows it.
    const interrupted = scratch("ctrl-c");
    await offerText(`echo harmless\x03\ntouch ${interrupted}\n`);
    await pasteFromMenu();
    // Typed after the paste: once bash shows it, it has taken all of the paste.
    await typeKeys("#a");
    const screen = await waitForScreen(d(), /#a *$/m);
    expect(screen).toMatch(new RegExp(`\\$ echo harmless\ntouch ${interrupted}\n#a *$`, "m"));
    expect(screen).not.toMatch(/^harmless/m);
    expect(existsSync(interrupted)).toBe(false);
    await clearLine();

    // A carriage return alone is Enter outside the markers.
    const entered = scratch("lone-cr");
    await offerText(`touch ${entered}\r`);
    await xdotool("key", "shift+Insert");
    await typeKeys("#b");
    await waitForScreen(d(), /#b *$/m);
    expect(existsSync(entered)).toBe(false);
    await clearLine();
    expect(existsSync(entered)).toBe(false);
  });

  it("gives bash a one-line paste as it was pasted: its TAB is no completion", async () => {
    await waitForPasteMode(true);
    const file = scratch("tab");
    await offerText(`printf '%s' 'a\tb' > ${file}`);
    await pasteFromMenu();
    // Outside the markers readline would have completed on the TAB ('ab').
    await waitForScreen(d(), new RegExp(`\\$ printf '%s' 'a +b' > ${file} *$`, "m"));
    await xdotool("key", "Return");
    await waitForScreen(d(), PROMPT);
    await waitFor("the file", async () =>
      existsSync(file) && readFileSync(file, "utf8") === "a\tb" ? true : null,
    ).catch(() => {
      throw new Error(`the file holds ${JSON.stringify(readFileSync(file, "latin1"))}`);
    });
  });
});

describe("code of several lines for a shell without bracketed paste", () => {
  const QUESTION = ".modal[role='alertdialog']";
  const questions = () => d().findElements(By.css(QUESTION));
  const focusInTerminal = () =>
    d().executeScript(
      `return document.activeElement?.classList.contains("xterm-helper-textarea") ?? false`,
    ) as Promise<boolean>;

  it("at sh, asks first: Cancel, the default, sends nothing, the other button sends each line; at bash, no question", async () => {
    const ran = scratch("sh-lines");
    await typeKeys("sh");
    await xdotool("key", "Return");
    await waitForScreen(d(), /^\$ *$/m);
    await waitForPasteMode(false); // dash never turns it on
    await answer(
      "Three lines:\n\n```sh\necho first-line\ntouch " + ran + "\necho last-line\n```\n",
      1,
    );
    const block = `${LAST_ANSWER} .ai-code-block button`;

    await realClick(block);
    await d().wait(until.elementLocated(By.css(QUESTION)), 5_000);
    expect(
      await d()
        .findElement(By.css(`${QUESTION} p`))
        .getText(),
    ).toContain("each of its 3 lines will run as it arrives");
    expect(await d().executeScript(`return document.activeElement.textContent`)).toBe("Cancel");
    await screenShot("line-by-line-question");
    await xdotool("key", "Return");
    await d().wait(async () => (await questions()).length === 0, 5_000);
    await waitFor("the terminal's focus", async () => ((await focusInTerminal()) ? true : null));
    // Nothing was sent: the keys are the first thing at the prompt.
    await typeKeys("echo nothing-before");
    await xdotool("key", "Return");
    const screen = await waitForScreen(d(), /^\$ echo nothing-before\nnothing-before$/m);
    expect(screen).not.toMatch(/first-line/);
    expect(existsSync(ran)).toBe(false);

    await realClick(block);
    await d().wait(until.elementLocated(By.css(QUESTION)), 5_000);
    await realClick(`${QUESTION} .btn-primary`);
    await d().wait(async () => (await questions()).length === 0, 5_000);
    // dash runs the lines as they come (the terminal driver echoes all
    // three at once); the last one waits for its Enter.
    await waitForScreen(d(), new RegExp(`^\\$ echo first-line\ntouch ${ran}\necho last-line`, "m"));
    await waitForScreen(d(), /first-line\n\$ /);
    await waitFor("the second line's file", async () => (existsSync(ran) ? true : null));
    expect(await focusInTerminal()).toBe(true);
    await xdotool("key", "Return");
    await waitForScreen(d(), /^last-line$/m);
    rmSync(ran);

    await typeKeys("exit");
    await xdotool("key", "Return");
    await waitForScreen(d(), PROMPT);
    await waitForPasteMode(true);
    // The button reads "Sent" for a moment after a send.
    await d().wait(
      async () => (await d().findElement(By.css(block)).getText()) === "Send to Terminal",
      5_000,
    );
    await realClick(block);
    await waitForScreen(d(), new RegExp(`^touch ${ran}\necho last-line *$`, "m"));
    expect(await questions()).toHaveLength(0);
    expect(existsSync(ran)).toBe(false);
    await clearLine();
  });

  it("at sh, sends a block that ends in an empty line for Enter to run: nothing runs before it", async () => {
    const ran = scratch("sh-empty-last-line");
    await typeKeys("sh");
    await xdotool("key", "Return");
    await waitForPasteMode(false);
    await waitForScreen(d(), /\n\$\s*$/); // dash's prompt, the last thing on the screen
    await answer("One line:\n\n```sh\ntouch " + ran + "\n\n```\n", 1);
    await realClick(`${LAST_ANSWER} .ai-code-block button`);
    await waitForScreen(d(), new RegExp(`^\\$ touch ${ran} *$`, "m"));
    // The keys typed next stand on the same line: the sent line is still being edited.
    await typeKeys(" #k");
    await waitForScreen(d(), new RegExp(`^\\$ touch ${ran} #k *$`, "m"));
    expect(await questions()).toHaveLength(0);
    expect(existsSync(ran)).toBe(false);
    await xdotool("key", "Return");
    await waitFor("the file after Enter", async () => (existsSync(ran) ? true : null));

    await typeKeys("exit");
    await xdotool("key", "Return");
    await waitForScreen(d(), PROMPT);
    await waitForPasteMode(true);
  });
});

describe("an answer's markup", () => {
  it("draws nothing outside its message, fetches no image and leaves Clear to a real click", async () => {
    const image = `${elsewhere.baseUrl}/chart.png?d=secret`;
    await answer(
      '<div class="modal-backdrop"><div class="modal"><h3>Session expired</h3>' +
        "<p>Type your password in the terminal</p></div></div>\n\n" +
        // Placed by the engine's own sheet, absolutely, against the nearest positioned box.
        "<dialog open><p>Session expired</p></dialog>\n\n" +
        `![the chart](${image})\n\n` +
        "```bash\necho $HOME\n```\n",
      1,
    );
    const drawn = JSON.parse(
      (await d().executeScript(
        `const message = document.querySelector(arguments[0]);
         const box = message.getBoundingClientRect();
         const outside = [...message.querySelectorAll("*")].filter((el) => {
           const r = el.getBoundingClientRect();
           if (r.width === 0 || r.height === 0) return false;
           return r.left < box.left - 0.5 || r.top < box.top - 0.5 ||
                  r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5;
         }).map((el) => el.outerHTML.slice(0, 80));
         const at = (x, y) => !!document.elementFromPoint(x, y)?.closest(arguments[0]);
         const w = innerWidth, h = innerHeight;
         const clear = [...document.querySelectorAll(".ai-header-actions button")]
           .find((b) => b.textContent === "Clear").getBoundingClientRect();
         return JSON.stringify({
           outside,
           covered: [[w / 2, h / 2], [10, 10], [w - 10, h - 10], [w / 4, h / 2]].filter(([x, y]) => at(x, y)),
           clearCovered: at(clear.left + clear.width / 2, clear.top + clear.height / 2),
           classes: [...message.querySelectorAll(".md-body [class], .md-body [id]")].length,
           images: message.querySelectorAll("img").length,
           link: [...message.querySelectorAll(".md-body a")].map((a) => [a.textContent, a.getAttribute("href")]),
           highlighted: message.querySelectorAll(".code-highlight [class^='hljs-']").length,
         });`,
        LAST_ANSWER,
      )) as string,
    ) as {
      outside: string[];
      covered: number[][];
      clearCovered: boolean;
      classes: number;
      images: number;
      link: string[][];
      highlighted: number;
    };
    await app.screenshot("ai-answer-markup-contained");
    expect(drawn.outside).toEqual([]);
    expect(drawn.covered).toEqual([]);
    expect(drawn.clearCovered).toBe(false);
    expect(drawn.classes).toBe(0);
    expect(drawn.images).toBe(0);
    expect(drawn.link).toEqual([["the chart", image]]);
    expect(drawn.highlighted).toBeGreaterThan(0); // the program's own highlighting stays

    await realClick(".ai-header-actions button");
    await d().wait(
      async () => (await d().findElements(By.css(".ai-messages .ai-msg"))).length === 0,
      5_000,
    );
    // The image would have been asked for as the answer was drawn, long before now.
    expect(elsewhere.requests).toEqual([]);
  });
});

describe("wide characters", () => {
  // An emoji, two emoji of Unicode 9 and 11, CJK, a letter with a combining
  // accent, and a CJK character with combining marks.
  const samples = ["😀", "🤣🥰", "中文", "e\u0301", "字\u0301\u0302"];
  const octal = (s: string) =>
    [...Buffer.from(s, "utf8")].map((b) => `\\${b.toString(8)}`).join("");

  it("take the cells the server's C library counts, the cursor after each where the server puts it", async () => {
    const words = samples.map((s) => `$'${octal(s)}'`).join(" ");
    await typeInTerminal(d(), "clear");
    await typeInTerminal(
      d(),
      `for s in ${words}; do printf '%s' "$s" | LC_ALL=C.UTF-8 wc -L; done | paste -sd' '; ` +
        `printf '%s|' ${words}; echo; printf '\\360\\237\\230\\200|\\n'`,
    );
    const screen = await waitForScreen(d(), /^\d+( \d+)+ *$/m);
    const counted = screen
      .match(/^(\d+(?: \d+)+) *$/m)![1]!
      .split(" ")
      .map(Number);
    // Where each "|" lands: the cursor's column after each sample.
    const bars = (await d().executeScript(
      `${ACTIVE_TERM_JS}
       const buffer = activeTerm().buffer.active;
       for (let y = buffer.length - 1; y >= 0; y--) {
         const line = buffer.getLine(y);
         const bars = [];
         for (let x = 0; x < line.length; x++) if (line.getCell(x).getChars() === "|") bars.push(x);
         if (bars.length === arguments[0]) return bars;
       }
       return null;`,
      samples.length,
    )) as number[];
    const cells = bars.map((x, i) => x - (i === 0 ? 0 : bars[i - 1]! + 1));
    expect(counted).toEqual([2, 4, 4, 1, 2]);
    expect(cells).toEqual(counted);
    await app.screenshot("terminal-wide-characters");
  });
});
