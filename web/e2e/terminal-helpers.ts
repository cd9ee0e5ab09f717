// Helpers shared by the terminal tests: reading the active terminal's text,
// waiting for a pattern on it, typing into it, filling the profile editor,
// waiting for the Linux Commands list, sampling the app's memory and the
// active tab's session id.
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import { TEST_PASSWORD, TEST_USER } from "./sshd";

/**
 * Finds the active tab's xterm.js Terminal through the view's React state
 * (no test hook in the product). A script prelude that defines `activeTerm()`.
 */
export const ACTIVE_TERM_JS = `
  function activeTerm() {
    const view = [...document.querySelectorAll(".terminal-view")]
      .find((v) => v.style.display !== "none");
    const container = view?.querySelector(".terminal-container");
    if (!container) return null;
    const key = Object.keys(container).find((k) => k.startsWith("__reactFiber$"));
    let fiber = container[key];
    while (fiber && typeof fiber.type !== "function") fiber = fiber.return;
    for (let hook = fiber?.memoizedState; hook; hook = hook.next) {
      const term = hook.memoizedState?.current?.term;
      if (term?.buffer) return term;
    }
    return null;
  }`;

/**
 * The text of the active terminal's buffer, one line per line the shell
 * wrote (wrapped rows joined). The WebGL renderer draws on a canvas, so the
 * text is read from the emulator itself.
 */
export function screenText(driver: WebDriver): Promise<string> {
  return driver.executeScript(`${ACTIVE_TERM_JS}
    const term = activeTerm();
    if (!term) return "";
    const buffer = term.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i++) {
      const line = buffer.getLine(i);
      const text = line.translateToString(false);
      // A row the emulator wrapped at the right edge continues the one before.
      if (line.isWrapped && lines.length > 0) lines[lines.length - 1] += text;
      else lines.push(text);
    }
    return lines.map((l) => l.trimEnd()).join("\\n");`) as Promise<string>;
}

/**
 * Waits until `pattern` holds for the screen's text (a RegExp, or any test
 * that names itself through toString for the error); gives that text.
 */
export async function waitForScreen(
  driver: WebDriver,
  pattern: { test(screen: string): boolean },
  ms = 20_000,
): Promise<string> {
  let last = "";
  try {
    await driver.wait(async () => pattern.test((last = await screenText(driver))), ms);
  } catch {
    throw new Error(`terminal never showed ${pattern}; screen was:\n${last}`);
  }
  return last;
}

export const field = (driver: WebDriver, label: string) =>
  driver.findElement(
    By.xpath(`//div[@class='modal']//label[starts-with(normalize-space(.), '${label}')]//input`),
  );

/** Picks a value in the Settings dialog's select that shows the given option text. */
export async function chooseSetting(driver: WebDriver, optionText: string, value: string) {
  await driver.executeScript(
    `const select = [...document.querySelectorAll(".settings-modal select")]
       .find((s) => [...s.options].some((o) => o.text === arguments[0]));
     const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
     set.call(select, arguments[1]);
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    optionText,
    value,
  );
}

/** The active terminal's keyboard input. */
/** What a field holds: a text box's value, an editable element's text. */
export const fieldText = (driver: WebDriver, selector: string) =>
  driver.executeScript(
    `const f = document.querySelector(arguments[0]);
     return f instanceof HTMLInputElement || f instanceof HTMLTextAreaElement ? f.value : f.textContent;`,
    selector,
  ) as Promise<string>;

export const terminalInput = (driver: WebDriver) =>
  driver.findElement(By.css(".terminal-view:not([style*='none']) .xterm-helper-textarea"));

export async function typeInTerminal(driver: WebDriver, text: string) {
  await (await terminalInput(driver)).sendKeys(text, Key.ENTER);
}

/** The shell's prompt of the test user at the end of a line. */
export const PROMPT = new RegExp(`${TEST_USER}@[^\\n]*\\$ *$`, "m");

/** Makes a password profile for the test user on 127.0.0.1 through the editor. */
export async function createPasswordProfile(driver: WebDriver, name: string, port: number) {
  await driver.findElement(By.xpath("//button[text()='+ New']")).click();
  await field(driver, "Name").sendKeys(name);
  await field(driver, "Host").sendKeys("127.0.0.1");
  const portField = await field(driver, "Port");
  await portField.clear();
  await portField.sendKeys(String(port));
  await field(driver, "Username").sendKeys(TEST_USER);
  await field(driver, "Password").sendKeys(TEST_PASSWORD);
  await driver.findElement(By.xpath("//button[text()='Save']")).click();
  await driver.wait(
    async () =>
      (await driver.executeScript(
        `return [...document.querySelectorAll(".session-list .profile-name")]
           .some((n) => n.textContent === arguments[0])`,
        name,
      )) === true,
    10_000,
  );
}

/** Opens a tab for the named profile by double-clicking its row; waits for the prompt. */
export async function openProfile(driver: WebDriver, name: string) {
  const row = await driver.wait(
    until.elementLocated(
      By.xpath(`//div[@class='session-list']//li[.//div[@class='profile-name' and .='${name}']]`),
    ),
    10_000,
  );
  await driver.actions().doubleClick(row).perform();
  return waitForScreen(driver, PROMPT);
}

/**
 * The processes of the running app: everything (but the driver) that runs with
 * the harness's private HOME, which the app passes on to its WebKit web and
 * network processes.
 */
export function appProcesses(home: string): { pid: number; exe: string }[] {
  const wanted = `HOME=${home}\0`;
  const found: { pid: number; exe: string }[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, "latin1");
      if (!(env.startsWith(wanted) || env.includes(`\0${wanted}`))) continue;
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (!exe.endsWith("/WebKitWebDriver")) found.push({ pid: Number(entry), exe });
    } catch {
      // gone meanwhile, or not readable
    }
  }
  return found;
}

/** Each of the app's processes' PSS and their sum, in bytes. */
export interface MemorySample {
  pss: number;
  parts: { name: string; pss: number }[];
}

export function appMemory(home: string): MemorySample {
  let pss = 0;
  const parts: MemorySample["parts"] = [];
  for (const { pid, exe } of appProcesses(home)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
      const kb = /^Pss:\s+(\d+) kB/m.exec(rollup);
      if (!kb) continue;
      parts.push({ name: exe.split("/").pop()!, pss: Number(kb[1]) * 1024 });
      pss += Number(kb[1]) * 1024;
    } catch {
      // gone meanwhile
    }
  }
  return { pss, parts };
}

export const MiB = 1024 * 1024;

export const showMemory = (m: MemorySample) =>
  `${(m.pss / MiB).toFixed(0)} MiB (` +
  m.parts.map((p) => `${p.name} ${(p.pss / MiB).toFixed(0)}`).join(", ") +
  ")";

/** Waits until the Linux Commands dialog's list starts with `name`, as after a search for it. */
export async function waitForFirstCommand(driver: WebDriver, name: string) {
  await driver.wait(
    async () =>
      (await driver.executeScript(
        `return document.querySelector(".cmd-list .cmd-name")?.textContent`,
      )) === name,
    10_000,
    `the command list never started with ${name}`,
  );
}

/** The active tab's session id, read from its view's state (the product has no test hook). */
export function activeSessionId(d: WebDriver): Promise<string> {
  return d.executeScript(`
    const view = [...document.querySelectorAll(".terminal-view")]
      .find((v) => v.style.display !== "none");
    const container = view.querySelector(".terminal-container");
    const key = Object.keys(container).find((k) => k.startsWith("__reactFiber$"));
    let fiber = container[key];
    while (fiber && typeof fiber.type !== "function") fiber = fiber.return;
    for (let hook = fiber?.memoizedState; hook; hook = hook.next) {
      const id = hook.memoizedState?.current?.handle?.sessionId;
      if (typeof id === "string") return id;
    }
    return null;`) as Promise<string>;
}
