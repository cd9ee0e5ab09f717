// Real X input and the whole X screen: xdotool moves the pointer, clicks,
// turns the wheel and presses keys as a user's devices would (WebDriver's
// synthetic events skip the window system and WebKit's own menus), xwininfo
// and xprop list the windows on the screen, ImageMagick's import
// photographs all of it, native menus and dialogs included, xclip is the
// other program on the clipboard, and the X server names the cursor shown.
import { execFile, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import { ARTIFACTS, startApp, type AppHarness, type StartOptions } from "./harness";

export function run(cmd: string, args: string[]): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: 10_000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${cmd} ${args.join(" ")}: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

export const xdotool = (...args: (string | number)[]) => run("xdotool", args.map(String));

/** Like run, with the output as bytes. */
export function runBytes(cmd: string, args: string[]): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: 10_000, encoding: "buffer" }, (error, stdout, stderr) => {
      if (error)
        reject(new Error(`${cmd} ${args.join(" ")}: ${stderr.toString() || error.message}`));
      else resolve(stdout);
    });
  });
}

/**
 * Another program takes the clipboard: xclip offers the bytes under the one
 * type `target` (and TARGETS), from a process of its own that stays until
 * another owner takes the clipboard.
 */
export const offerOnClipboard = (target: string, bytes: Buffer | string) =>
  offerOn("clipboard", target, bytes);

/** The same on the primary selection (what a middle click pastes). */
export const offerOnPrimary = (target: string, bytes: Buffer | string) =>
  offerOn("primary", target, bytes);

function offerOn(selection: string, target: string, bytes: Buffer | string): Promise<void> {
  return new Promise((resolve, reject) => {
    const xclip = spawn("xclip", ["-selection", selection, "-t", target], {
      stdio: ["pipe", "ignore", "ignore"],
    });
    const timer = setTimeout(
      () => reject(new Error(`xclip did not take the ${selection}`)),
      10_000,
    );
    xclip.once("error", reject);
    // xclip forks its server and exits once it owns the selection.
    xclip.once("exit", (code) => {
      clearTimeout(timer);
      if (code === 0) resolve();
      else reject(new Error(`xclip exited with ${code}`));
    });
    xclip.stdin.end(bytes);
  });
}

/** What the clipboard's owner gives another program asking for `target`. */
export const clipboardAs = (target: string) =>
  runBytes("xclip", ["-o", "-selection", "clipboard", "-t", target]);

/** What the primary selection's owner gives another program asking for `target`. */
export const primaryAs = (target: string) =>
  runBytes("xclip", ["-o", "-selection", "primary", "-t", target]);

// Asks the X server for the cursor it shows now and prints its name, which
// libXcursor gives each cursor it loads from the theme ("" for an unnamed
// one). Debian's python3 with python3-xlib, whose XFIXES module lacks this
// request.
const CURSOR_NAME_PY = `
from Xlib import display
from Xlib.protocol import rq
class GetCursorImageAndName(rq.ReplyRequest):
    _request = rq.Struct(rq.Card8("opcode"), rq.Opcode(25), rq.RequestLength())
    _reply = rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
        rq.ReplyLength(), rq.Int16("x"), rq.Int16("y"), rq.Card16("width"),
        rq.Card16("height"), rq.Card16("xhot"), rq.Card16("yhot"),
        rq.Card32("serial"), rq.Card32("atom"), rq.Card16("nbytes"), rq.Pad(2))
d = display.Display()
d.xfixes_query_version()
r = GetCursorImageAndName(display=d.display, opcode=d.display.get_extension_major("XFIXES"))
print(d.get_atom_name(r.atom) if r.atom else "")
`;

/** The name of the cursor the screen shows now. */
export const cursorName = async () =>
  (await run("/usr/bin/python3", ["-c", CURSOR_NAME_PY])).trim();

/** Polls `probe` until it gives a value other than null or undefined. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | null | undefined>,
  ms = 10_000,
): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe().catch(() => null);
    if (value !== null && value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** The X windows whose title matches the pattern, visible ones only. */
export async function windowsNamed(pattern: string): Promise<string[]> {
  const out = await run("xdotool", ["search", "--onlyvisible", "--name", pattern]).catch(() => "");
  return out.split("\n").filter((l) => l.trim() !== "");
}

/** The app's main window (title "Quarnel-Shell"). */
export const mainWindow = () =>
  waitFor("the main window", async () => (await windowsNamed("^Quarnel-Shell$"))[0]);

/**
 * The app started for real input: its page up to the session list, and its
 * window found and given the X focus, so xdotool's keys and clicks reach it.
 */
export async function startAppForInput(
  options: StartOptions = {},
): Promise<{ app: AppHarness; win: string }> {
  const app = await startApp(options);
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
  const win = await mainWindow();
  await xdotool("windowactivate", "--sync", win);
  return { app, win };
}

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where a window is on the screen and its size, as xwininfo reports it. */
export async function geometry(window: string): Promise<Geometry> {
  const out = await run("xwininfo", ["-id", window]);
  const field = (name: string) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(out)![1]);
  return {
    x: field("Absolute upper-left X"),
    y: field("Absolute upper-left Y"),
    width: field("Width"),
    height: field("Height"),
  };
}

/**
 * The pop-up menus on the screen: mapped override-redirect windows of the
 * menu types (GTK's native menus are such windows, outside any page).
 */
export async function popupMenus(): Promise<string[]> {
  const tree = await run("xwininfo", ["-root", "-children"]);
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]!);
  const menus: string[] = [];
  for (const id of ids) {
    const info = await run("xwininfo", ["-id", id]).catch(() => "");
    if (!/Map State: IsViewable/.test(info) || !/Override Redirect State: yes/.test(info)) continue;
    const type = await run("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"]).catch(() => "");
    if (/_NET_WM_WINDOW_TYPE_(POPUP_|DROPDOWN_)?MENU/.test(type)) menus.push(id);
  }
  return menus;
}

/** A photograph of the whole X screen in the artifact folder; gives its path. */
export async function screenShot(name: string): Promise<string> {
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, `${name}.png`);
  await run("import", ["-window", "root", file]);
  return file;
}

/** The centre of the first element matching the selector, in page (= window) pixels. */
export async function centreOf(
  driver: WebDriver,
  selector: string,
): Promise<{ x: number; y: number }> {
  const point = (await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    selector,
  )) as { x: number; y: number } | null;
  if (!point) throw new Error(`nothing on the page matches ${selector}`);
  return point;
}

/** Moves the real pointer over the element's centre (plus an offset) in the window. */
export async function pointAt(
  driver: WebDriver,
  window: string,
  selector: string,
  dx = 0,
  dy = 0,
): Promise<void> {
  const { x, y } = await centreOf(driver, selector);
  await xdotool("mousemove", "--window", window, x + dx, y + dy);
}

/** Opens the context menu over `selector` with the real pointer and clicks its item `label`. */
export async function chooseFromContextMenu(
  driver: WebDriver,
  window: string,
  selector: string,
  label: string,
): Promise<void> {
  await pointAt(driver, window, selector);
  await xdotool("click", "3");
  await driver.wait(until.elementLocated(By.css(".context-menu")), 5_000);
  const index = (await driver.executeScript(
    `return [...document.querySelectorAll(".context-menu-item")]
       .findIndex((b) => b.textContent === arguments[0]) + 1`,
    label,
  )) as number;
  if (index === 0) throw new Error(`the context menu has no item ${label}`);
  await pointAt(driver, window, `.context-menu-item:nth-of-type(${index})`);
  await xdotool("click", "1");
  await driver.wait(
    async () => (await driver.findElements(By.css(".context-menu"))).length === 0,
    5_000,
  );
}
