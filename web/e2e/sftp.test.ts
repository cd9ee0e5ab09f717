// The file panel against a real OpenSSH server: it lists the shell's home
// directory, follows cd, cd -, pushd and popd typed in the terminal and a
// directory the shell reports with OSC 7, moves files both ways with the
// native dialogs answered by the test host, keeps file names that are not
// UTF-8 (Latin-1, GBK) apart and exact for listing, entering, the path box,
// the shell's reports, downloads and uploads, lists a folder of 10,000 entries,
// gives file names room at the default and the narrowest sidebar width,
// lists links as what they point to, fits its header, path box and row
// buttons at three widths, answers the keyboard (real keys), and follows a
// tab's session across a dropped connection, as do the Send buttons of the
// Linux Commands dialog open over it. Against a scripted server: names with
// folder parts never choose where a download goes, a name with a leading "~"
// or a "\" is saved by Enter in the folder the save dialog shows, and a
// listing that brings nothing new ends with an error line.
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, Origin, until, type WebDriver } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { startProxy, startSshd, TEST_USER, type Proxy, type TestSshd } from "./sshd";
import { mainWindow, pointAt, screenShot, waitFor, windowsNamed, xdotool } from "./x11";
import {
  activeSessionId,
  createPasswordProfile,
  openProfile,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";

const HOME = `/home/${TEST_USER}`;
const BIG_COUNT = 10_000;
/** Names of the width check: 20 characters, and dot files as in a home directory. */
const NAMED_FILES = ["twenty-chars-name.md", ".bash_history", ".bashrc", ".profile"];

let sshd: TestSshd;
let proxy: Proxy;
/** An sshd whose SFTP server is scriptedSftpServer.py, and that script's folder. */
let scriptedSshd: TestSshd;
let scripted: string;
let app: AppHarness;
/** This run's folder in the test user's home: several runs may share the user. */
let run: string;
let local: string;
/** The folder of makeByteNames. */
let bytesDir: string;

const sha256 = (file: string) => createHash("sha256").update(readFileSync(file)).digest("hex");

const LONG_FILE = "a-file-name-long-enough-to-reach-the-row-end.txt";
const linksFolder = (dir: string) =>
  join(`${dir}.links`, "a-folder-with-a-name-long-enough", "to-overflow-the-path-box");

/** The run's remote tree, made directly on disk (the server is local) and given to the test user. */
function makeRemoteTree(): string {
  const dir = join(HOME, `sftp-e2e-${randomBytes(4).toString("hex")}`);
  mkdirSync(join(dir, "docs"), { recursive: true });
  mkdirSync(join(dir, "big"));
  writeFileSync(join(dir, "docs", "readme.md"), "docs\n");
  writeFileSync(join(dir, "data.bin"), randomBytes(6 * 1024 * 1024 + 123));
  // A directory change the tracker cannot see: inside a sourced script.
  writeFileSync(join(dir, "jump.sh"), `cd ${dir}/docs\n`);
  // Beside the tree, so the tree's listings stay as the checks expect them.
  mkdirSync(`${dir}.names`);
  for (const name of NAMED_FILES) writeFileSync(join(`${dir}.names`, name), randomBytes(1536));
  // Links to a folder, to a file, to nowhere and in a loop, in a folder whose
  // path is longer than the path box.
  const links = linksFolder(dir);
  mkdirSync(links, { recursive: true });
  symlinkSync(join(dir, "docs"), join(links, "to-dir"));
  symlinkSync(join(dir, "data.bin"), join(links, "to-file"));
  symlinkSync(join(dir, "nowhere"), join(links, "dangling"));
  symlinkSync("loop-b", join(links, "loop-a"));
  symlinkSync("loop-a", join(links, "loop-b"));
  // Sizes short and long, under the hovered row's download button.
  writeFileSync(join(links, "five.txt"), "12345");
  writeFileSync(join(links, "kilo.txt"), randomBytes(1_048_575));
  writeFileSync(join(links, LONG_FILE), randomBytes(1536));
  for (let i = 0; i < BIG_COUNT; i++) {
    writeFileSync(join(dir, "big", `file-${String(i).padStart(5, "0")}.txt`), "");
  }
  execFileSync("chown", ["-R", `${TEST_USER}:`, dir, `${dir}.names`, `${dir}.links`]);
  return dir;
}

const latin1 = (text: string) => Buffer.from(text, "latin1");
/** Names that are not UTF-8, and one beside them that is, as bytes. */
const BYTES = {
  cafe: latin1("caf\xe9"),
  resume: latin1("r\xe9sum\xe9.txt"),
  deja: latin1("d\xe9j\xe0.txt"),
  // The UTF-8 name a lossy copy of `deja` leaves: it really holds U+FFFD.
  dejaUtf8: Buffer.from("d\ufffdj\ufffd.txt"),
  // 中文.txt and 测试.txt in GBK, as an archive made on a Chinese Windows unpacks.
  gbkA: Buffer.concat([Buffer.from([0xd6, 0xd0, 0xce, 0xc4]), Buffer.from(".txt")]),
  gbkB: Buffer.concat([Buffer.from([0xb2, 0xe2, 0xca, 0xd4]), Buffer.from(".txt")]),
};
const slash = Buffer.from("/");
const under = (...parts: Buffer[]) =>
  Buffer.concat(parts.flatMap((p, i) => (i ? [slash, p] : [p])));

/**
 * Beside the run's tree, the names of BYTES made by Python's bytes paths: the
 * Latin-1 folder holding the Latin-1 file, the other files, and a plain
 * folder. Each file holds its name's bytes in hex. Also a script that makes
 * the prompt report the directory with OSC 7, every byte outside
 * [A-Za-z0-9/._~-] percent-encoded.
 */
function makeByteNames(dir: string): string {
  const base = `${dir}.bytes`;
  const folders = [BYTES.cafe, Buffer.from("plain")];
  const files = [
    under(BYTES.cafe, BYTES.resume),
    BYTES.deja,
    BYTES.dejaUtf8,
    BYTES.gbkA,
    BYTES.gbkB,
    Buffer.from("plain/inside.txt"),
  ];
  const script = [
    "import os, sys",
    "base = os.fsencode(sys.argv[1])",
    "for arg in sys.argv[2:]:",
    "    kind, name = arg[0], bytes.fromhex(arg[2:])",
    "    if kind == 'd': os.makedirs(base + b'/' + name)",
    "    else: open(base + b'/' + name, 'wb').write(name.hex().encode())",
  ].join("\n");
  const args = [
    ...folders.map((f) => `d:${f.toString("hex")}`),
    ...files.map((f) => `f:${f.toString("hex")}`),
  ];
  execFileSync("python3", ["-c", script, base, ...args]);
  writeFileSync(
    join(base, "osc7.sh"),
    [
      "osc7() {",
      '  local LC_ALL=C p="$PWD" out="" c i',
      "  for ((i = 0; i < ${#p}; i++)); do",
      "    c=${p:i:1}",
      "    case $c in",
      "      [A-Za-z0-9/._~-]) out+=$c ;;",
      `      *) printf -v c '%%%02X' "'$c"; out+=$c ;;`,
      "    esac",
      "  done",
      `  printf '\\033]7;file://%s%s\\007' "$HOSTNAME" "$out"`,
      "}",
      "PROMPT_COMMAND=osc7",
      "",
    ].join("\n"),
  );
  execFileSync("chown", ["-R", `${TEST_USER}:`, base]);
  return base;
}

/** A name that GTK's name field would read as the home folder of a user there is not. */
const TILDE_NAME = "~qaccnouser";

/**
 * The names the scripted server lists in every folder, with the name the save
 * dialog should propose for each: a name never chooses the folder.
 */
const scriptedNames = (): [string, string][] => [
  ["plain.txt", "plain.txt"],
  [`${"../".repeat(12)}${local.slice(1)}/escaped.txt`, "escaped.txt"],
  [`${local}/absolute.txt`, "absolute.txt"],
  ["sub/inner.txt", "inner.txt"],
  ["x/..", "download"],
  ["", "download"],
  // "\\" is a character of a local name here, not a folder mark.
  ["back\\slash.txt", "back\\slash.txt"],
  // GTK's name field would read a leading "~" as a home folder.
  [TILDE_NAME, `./${TILDE_NAME}`],
];

/** The scripted server in a folder the test user can read, serving `scriptedNames`. */
async function startScriptedSshd(): Promise<TestSshd> {
  scripted = mkdtempSync(join(tmpdir(), "quarnel-sftp-scripted-"));
  chmodSync(scripted, 0o755);
  const script = join(scripted, "server.py");
  copyFileSync(join(dirname(fileURLToPath(import.meta.url)), "scriptedSftpServer.py"), script);
  const names = join(scripted, "names.json");
  writeFileSync(names, JSON.stringify(scriptedNames().map(([name]) => name)));
  chmodSync(names, 0o644);
  return startSshd({ sftpSubsystem: `/usr/bin/python3 ${script} ${names}` });
}

beforeAll(async () => {
  sshd = await startSshd();
  proxy = await startProxy(sshd.port);
  run = makeRemoteTree();
  bytesDir = makeByteNames(run);
  local = mkdtempSync(join(tmpdir(), "quarnel-sftp-local-"));
  scriptedSshd = await startScriptedSshd();
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".session-list")), 15_000);
  await createPasswordProfile(app.driver, "Direct", sshd.port);
  await createPasswordProfile(app.driver, "Proxied", proxy.port);
  await createPasswordProfile(app.driver, "Scripted", scriptedSshd.port);
});
afterAll(async () => {
  await app?.stop();
  proxy?.close();
  sshd?.stop();
  scriptedSshd?.stop();
  if (scripted) rmSync(scripted, { recursive: true, force: true });
  if (run) rmSync(run, { recursive: true, force: true });
  if (run) rmSync(`${run}.names`, { recursive: true, force: true });
  if (run) rmSync(`${run}.links`, { recursive: true, force: true });
  // rm(1): Node's own removal reads the names inside as UTF-8.
  if (bytesDir) execFileSync("rm", ["-rf", bytesDir]);
  if (local) rmSync(local, { recursive: true, force: true });
});

interface PanelState {
  path: string | null;
  count: number;
  names: string[];
  banner: string | null;
  hint: string | null;
  busy: boolean;
}

async function panel(d: WebDriver): Promise<PanelState> {
  return JSON.parse(
    (await d.executeScript(`
      const names = [...document.querySelectorAll(".sftp-list .sftp-name")].map((n) => n.textContent);
      return JSON.stringify({
        path: document.querySelector(".sftp-path")?.value ?? null,
        count: names.length,
        names: names.slice(0, 12),
        banner: document.querySelector(".sftp-panel .error-banner, .sftp-panel .sftp-ok-banner")?.textContent ?? null,
        hint: document.querySelector(".sftp-panel .sftp-hint")?.textContent ?? null,
        busy: !!document.querySelector(".sftp-busy"),
      });`)) as string,
  ) as PanelState;
}

async function waitForPanel(
  d: WebDriver,
  what: string,
  ok: (s: PanelState) => boolean,
  ms = 20_000,
): Promise<PanelState> {
  let last: PanelState | null = null;
  try {
    await d.wait(async () => ok((last = await panel(d))), ms);
  } catch {
    throw new Error(`the panel never showed ${what}; it showed ${JSON.stringify(last)}`);
  }
  return last!;
}

const showsDir = (d: WebDriver, path: string) =>
  waitForPanel(d, path, (s) => s.path === path && !s.busy);

/** Types a path into the path box (replacing what it holds) and presses Enter. */
async function goTo(d: WebDriver, path: string) {
  const box = await d.findElement(By.css(".sftp-path"));
  await box.click();
  await d.executeScript(
    `const box = document.querySelector(".sftp-path");
     box.setSelectionRange(0, box.value.length);`,
  );
  await box.sendKeys(Key.BACK_SPACE, path);
  const typed = await d.executeScript(`return document.querySelector(".sftp-path").value`);
  expect(typed).toBe(path);
  await box.sendKeys(Key.ENTER);
  return showsDir(d, path);
}

const showLeftTab = async (d: WebDriver, title: "Sessions" | "SFTP") =>
  d.findElement(By.css(`.sidebar-tabs button[title='${title}']`)).click();

/** The index of the row that shows `name`. */
async function rowIndex(d: WebDriver, name: string): Promise<string> {
  return (await rowOf(d, name).getAttribute("data-index")) ?? "";
}

function rowOf(d: WebDriver, name: string) {
  return d.findElement(
    By.xpath(`//ul[@class='sftp-list']/li[span[@class='sftp-name' and .='${name}']]`),
  );
}

/**
 * Clicks a file's download button, which shows once the pointer is over its
 * row. The pointer moves onto the row again until it shows: a hover the page
 * missed on a busy machine is taken by the next move.
 */
async function clickDownload(d: WebDriver, name: string) {
  const button = await d.wait(
    async () => {
      const row = await rowOf(d, name);
      await d.actions().move({ origin: row }).perform();
      const action = await row.findElement(By.css(".sftp-row-action"));
      const shown = await d
        .wait(until.elementIsVisible(action), 2_000)
        .then(() => true)
        .catch(() => false);
      if (shown) return action;
      // A move within the row that the next attempt's move comes back from.
      await d.actions().move({ origin: Origin.POINTER, x: 3, y: 0 }).perform();
      return null;
    },
    20_000,
    `the download button of ${name} never showed`,
  );
  await button!.click();
}

interface NameRoom {
  name: string;
  /** Width the row gives the name, what the whole name needs, and its first 8 characters with "…". */
  given: number;
  needs: number;
  first8: number;
}

/** What each listed row gives its name, measured in the page. */
async function nameRoom(d: WebDriver): Promise<NameRoom[]> {
  return JSON.parse(
    (await d.executeScript(`
      const width = (el) => el.getBoundingClientRect().width;
      return JSON.stringify([...document.querySelectorAll(".sftp-list .sftp-name")].map((el) => {
        const probe = document.createElement("span");
        probe.style.cssText = "position: absolute; visibility: hidden; white-space: nowrap;";
        el.appendChild(probe);
        probe.textContent = el.textContent;
        const needs = width(probe);
        probe.textContent = [...el.textContent].slice(0, 8).join("") + "…";
        const first8 = width(probe);
        probe.remove();
        return { name: el.textContent, given: width(el), needs, first8 };
      }));`)) as string,
  ) as NameRoom[];
}

/** Drags the left sidebar's edge by `dx` px and waits for the width it gets. */
async function dragLeftEdge(d: WebDriver, dx: number, width: number) {
  const edge = await d.findElement(By.css(".sidebar-left + .resizer"));
  await d
    .actions()
    .move({ origin: edge })
    .press()
    .move({ origin: Origin.POINTER, x: dx, y: 0 })
    .release()
    .perform();
  await d.wait(
    async () =>
      (await d.executeScript(
        `return document.querySelector(".sidebar-left").getBoundingClientRect().width`,
      )) === width,
    5_000,
  );
}

/** How the panel's header, path box and a hovered row's button fit, measured in the page. */
interface PanelFit {
  /** Lines the header's title takes, and which of the four buttons lie wholly inside the panel. */
  titleLines: number;
  buttonsInside: boolean[];
  /** Whether the buttons sit on the title's row. */
  oneRow: boolean;
  /** The path box's scroll position, its end, and whether it has the focus. */
  pathScroll: { left: number; end: number; overflows: boolean; focused: boolean };
}

async function panelFit(d: WebDriver): Promise<PanelFit> {
  return JSON.parse(
    (await d.executeScript(`
      const panel = document.querySelector(".sftp-panel").getBoundingClientRect();
      const title = document.querySelector(".sftp-panel > .session-list-header > span");
      const range = document.createRange();
      range.selectNodeContents(title);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      const buttonsInside = [...document.querySelectorAll(".sftp-toolbar button")].map((b) => {
        const r = b.getBoundingClientRect();
        return r.width > 0 && r.left >= panel.left && r.right <= panel.right &&
          r.top >= panel.top && r.bottom <= panel.bottom;
      });
      const t = title.getBoundingClientRect();
      const bar = document.querySelector(".sftp-toolbar").getBoundingClientRect();
      const box = document.querySelector(".sftp-path");
      return JSON.stringify({
        titleLines: lines.size,
        buttonsInside,
        oneRow: bar.top < t.bottom && bar.bottom > t.top,
        pathScroll: {
          left: box.scrollLeft,
          end: box.scrollWidth - box.clientWidth,
          overflows: box.scrollWidth > box.clientWidth,
          focused: document.activeElement === box,
        },
      });`)) as string,
  ) as PanelFit;
}

/**
 * The row's download button and the texts of the row it lies over: each
 * visible text's drawn part (its text clipped to its own box) that meets the
 * button's box.
 */
async function buttonOverText(
  d: WebDriver,
  name: string,
): Promise<{ shown: boolean; covers: string[] }> {
  return JSON.parse(
    (await d.executeScript(
      `const li = [...document.querySelectorAll(".sftp-list li[data-index]")]
         .find((li) => li.querySelector(".sftp-name").textContent === arguments[0]);
       const button = li.querySelector(".sftp-row-action");
       const b = button.getBoundingClientRect();
       const covers = [];
       for (const span of li.querySelectorAll(".sftp-name, .sftp-meta")) {
         const style = getComputedStyle(span);
         if (style.display === "none" || style.visibility !== "visible" || !span.textContent) continue;
         const box = span.getBoundingClientRect();
         const range = document.createRange();
         range.selectNodeContents(span);
         for (const t of range.getClientRects()) {
           const left = Math.max(t.left, box.left), right = Math.min(t.right, box.right);
           if (right > b.left && left < b.right && t.bottom > b.top && t.top < b.bottom) {
             covers.push(span.className + " " + JSON.stringify(span.textContent));
           }
         }
       }
       return JSON.stringify({ shown: getComputedStyle(button).visibility === "visible", covers });`,
      name,
    )) as string,
  ) as { shown: boolean; covers: string[] };
}

/** The focused element: a row's name, a row's button, or another element's class. */
function focused(d: WebDriver): Promise<string> {
  return d.executeScript(`
    const el = document.activeElement;
    const row = el?.closest(".sftp-list li[data-index]");
    const name = row?.querySelector(".sftp-name")?.textContent;
    if (row === el) return "row " + name;
    if (row && el.matches(".sftp-row-action")) {
      return "button of " + name + (getComputedStyle(el).visibility === "visible" ? "" : " (hidden)");
    }
    return el ? el.tagName.toLowerCase() + "." + el.className : "none";`) as Promise<string>;
}

/** Presses a key for real and waits until the focus is on what is wanted. */
async function press(d: WebDriver, key: string, want: string) {
  await xdotool("key", key);
  let last = "";
  try {
    await d.wait(async () => (last = await focused(d)) === want, 5_000);
  } catch {
    throw new Error(`after ${key} the focus was on ${last}, not ${want}`);
  }
}

/** Opens the Linux Commands dialog on a command and answers its first example's Send button. */
async function openCommandExample(d: WebDriver, command: string) {
  await d
    .findElement(By.xpath("//button[contains(@class,'menu-button') and text()='Help']"))
    .click();
  await d.findElement(By.xpath("//button[text()='Linux Commands']")).click();
  await d.findElement(By.css(".cmd-search")).sendKeys(command);
  const row = By.xpath(`//ul[@class='cmd-list']/li[span[@class='cmd-name' and .='${command}']]`);
  await (await d.wait(until.elementLocated(row), 15_000)).click();
  return d.findElement(By.css(".cmd-detail .ai-code-block button"));
}

/** Waits for the host's open or save dialog and tells what it shows. */
async function fileDialog(d: WebDriver) {
  let state: {
    kind: string;
    multiple: boolean;
    title: string;
    currentName: string;
    currentFolder: string;
  } | null = null;
  await d.wait(async () => {
    state = (await app.invoke("test.file_dialog_state")).value as typeof state;
    return state !== null;
  }, 10_000);
  return state!;
}

const answerDialog = (paths: string[] | null) =>
  app.invoke("test.file_dialog_answer", paths === null ? {} : { paths });

describe("file panel against a real server", () => {
  it("lists the shell's home and follows cd, cd -, pushd, popd and a double-clicked folder", async () => {
    const d = app.driver;
    await openProfile(d, "Direct");
    await showLeftTab(d, "SFTP");
    await showsDir(d, HOME);

    await typeInTerminal(d, `cd ${run}`);
    const listed = await showsDir(d, run);
    expect(listed.names).toEqual(["big", "docs", "data.bin", "jump.sh"]);
    await app.screenshot("sftp-panel-listing");

    await typeInTerminal(d, "cd /tmp");
    await showsDir(d, "/tmp");
    await typeInTerminal(d, "cd -");
    await showsDir(d, run);
    await typeInTerminal(d, "pushd /tmp");
    await showsDir(d, "/tmp");
    await typeInTerminal(d, "pushd ~");
    await showsDir(d, HOME);
    await typeInTerminal(d, "popd");
    await showsDir(d, "/tmp");
    await typeInTerminal(d, "popd");
    await showsDir(d, run);

    await d
      .actions()
      .doubleClick(await rowOf(d, "docs"))
      .perform();
    const docs = await showsDir(d, `${run}/docs`);
    expect(docs.names).toEqual(["readme.md"]);
  });

  it("shows a 20-character name whole at the default width and 8 characters at the narrowest", async () => {
    const d = app.driver;
    await goTo(d, `${run}.names`);
    const wide = await nameRoom(d);
    console.log(`name room at 280 px: ${JSON.stringify(wide)}`);
    expect(wide.map((r) => r.name).sort()).toEqual([...NAMED_FILES].sort());
    for (const row of wide) expect(row.needs, row.name).toBeLessThanOrEqual(row.given);
    await dragLeftEdge(d, -120, 180);
    const narrow = await nameRoom(d);
    console.log(`name room at 180 px: ${JSON.stringify(narrow)}`);
    for (const row of narrow) {
      expect(Math.min(row.first8, row.needs), row.name).toBeLessThanOrEqual(row.given);
    }
    await app.screenshot("sftp-panel-narrow");
    await dragLeftEdge(d, 100, 280);
  });

  it("lists links as what they point to and opens a link to a folder as that folder", async () => {
    const d = app.driver;
    const links = linksFolder(run);
    await goTo(d, links);
    const rows = JSON.parse(
      (await d.executeScript(`
        return JSON.stringify([...document.querySelectorAll(".sftp-list li[data-index]")].map((li) => ({
          name: li.querySelector(".sftp-name").textContent,
          dir: li.classList.contains("is-dir"),
          size: li.querySelector(".sftp-meta").textContent,
          download: !!li.querySelector(".sftp-row-action"),
        })));`)) as string,
    ) as unknown[];
    const file = (name: string, size: string) => ({ name, dir: false, size, download: true });
    expect(rows).toEqual([
      { name: "to-dir", dir: true, size: "", download: false },
      file(LONG_FILE, "1.5 K"),
      // A link to nowhere or in a loop keeps its own size: the length of its text.
      file("dangling", `${join(run, "nowhere").length} B`),
      file("five.txt", "5 B"),
      file("kilo.txt", "1024.0 K"),
      file("loop-a", "6 B"),
      file("loop-b", "6 B"),
      file("to-file", "6.0 M"),
    ]);
    await app.screenshot("sftp-panel-links");
    await d
      .actions()
      .doubleClick(await rowOf(d, "to-dir"))
      .perform();
    expect((await showsDir(d, `${run}/docs`)).names).toEqual(["readme.md"]);
  });

  it("keeps the header on one line with its buttons whole, the path's end in view and the row button off the text", async () => {
    const d = app.driver;
    const win = await mainWindow();
    await goTo(d, linksFolder(run));
    // Away from the path box: a click on the header's title.
    await pointAt(d, win, ".sftp-panel > .session-list-header > span");
    await xdotool("click", "1");
    const widths: [number, number][] = [
      [280, 0],
      [180, -100],
      [420, 240],
    ];
    for (const [width, dx] of widths) {
      if (dx !== 0) await dragLeftEdge(d, dx, width);
      const fit = await panelFit(d);
      console.log(`panel at ${width} px: ${JSON.stringify(fit)}`);
      expect(fit.titleLines, `title lines at ${width} px`).toBe(1);
      expect(fit.buttonsInside, `buttons inside at ${width} px`).toEqual([true, true, true, true]);
      // Beside the title where there is room for them; below it at the narrowest.
      expect(fit.oneRow, `buttons beside the title at ${width} px`).toBe(width > 180);
      expect(fit.pathScroll.overflows, `the path overflows at ${width} px`).toBe(true);
      expect(fit.pathScroll.focused).toBe(false);
      expect(
        fit.pathScroll.left,
        `path box scrolled to its end at ${width} px`,
      ).toBeGreaterThanOrEqual(fit.pathScroll.end - 1);
      for (const name of ["five.txt", "kilo.txt", "to-file", LONG_FILE]) {
        await pointAt(d, win, `.sftp-list li[data-index="${await rowIndex(d, name)}"]`);
        await d.wait(async () => (await buttonOverText(d, name)).shown, 5_000);
        const over = await buttonOverText(d, name);
        expect(over.covers, `text under ${name}'s button at ${width} px`).toEqual([]);
      }
      if (width === 180) await app.screenshot("sftp-panel-fit-180");
    }
    await app.screenshot("sftp-panel-fit-420");
    await dragLeftEdge(d, -140, 280);
    await pointAt(d, win, ".terminal-view");
  });

  it("is one tab stop for the keyboard: arrows between rows, Enter opens or downloads, Tab reaches the download button", async () => {
    const d = app.driver;
    const win = await mainWindow();
    await goTo(d, run);
    await pointAt(d, win, ".terminal-view");
    await xdotool("windowactivate", "--sync", win);
    await pointAt(d, win, ".sftp-path");
    await xdotool("click", "1");
    await pointAt(d, win, ".terminal-view");
    await press(d, "Tab", "row big");
    await press(d, "Down", "row docs");
    await press(d, "Down", "row data.bin");
    // The focused row shows its button, as under the pointer.
    expect((await buttonOverText(d, "data.bin")).shown).toBe(true);
    await screenShot("sftp-row-focus");
    await xdotool("key", "Return");
    expect(await fileDialog(d)).toMatchObject({ kind: "save", currentName: "data.bin" });
    await answerDialog(null);
    await press(d, "Tab", "button of data.bin");
    await xdotool("key", "Return");
    expect(await fileDialog(d)).toMatchObject({ kind: "save", currentName: "data.bin" });
    await answerDialog(null);
    // Past the button the focus leaves the list; back, it lands on the row
    // (the button shows only while its row has the focus), then the button.
    await xdotool("key", "Tab");
    await d.wait(async () => !(await focused(d)).includes("data.bin"), 5_000);
    await press(d, "shift+Tab", "row data.bin");
    await press(d, "Tab", "button of data.bin");
    await press(d, "shift+Tab", "row data.bin");
    await press(d, "Up", "row docs");
    await xdotool("key", "Return");
    await showsDir(d, `${run}/docs`);
    await d.wait(async () => (await focused(d)) === "row readme.md", 5_000);
  });

  it("follows a directory the shell reports with OSC 7 after a cd it cannot see", async () => {
    const d = app.driver;
    await typeInTerminal(
      d,
      `PROMPT_COMMAND='printf "\\033]7;file://%s%s\\007" "$HOSTNAME" "$PWD"'`,
    );
    await typeInTerminal(d, "cd /tmp");
    await showsDir(d, "/tmp");
    await typeInTerminal(d, `source ${run}/jump.sh`);
    await showsDir(d, `${run}/docs`);
  });

  it("keeps names that are not UTF-8 apart and exact in rows, folders, the path box, the shell's reports and both transfers", async () => {
    const d = app.driver;
    const shown = {
      cafe: "caf\\xE9",
      resume: "r\\xE9sum\\xE9.txt",
      deja: "d\\xE9j\\xE0.txt",
      dejaUtf8: "d\ufffdj\ufffd.txt",
      gbkA: "\\xD6\\xD0\\xCE\\xC4.txt",
      gbkB: "\\xB2\\xE2\\xCA\\xD4.txt",
    };
    const listed = await goTo(d, bytesDir);
    expect([...listed.names].sort()).toEqual(
      [...Object.values(shown).filter((n) => n !== shown.resume), "osc7.sh", "plain"].sort(),
    );
    await app.screenshot("sftp-panel-byte-names");

    /** Downloads a row of the folder shown and tells what the saved file holds. */
    const download = async (name: string) => {
      await clickDownload(d, name);
      expect(await fileDialog(d)).toMatchObject({ kind: "save", currentName: name });
      const target = join(local, `got-${randomBytes(4).toString("hex")}`);
      await answerDialog([target]);
      await waitForPanel(d, "the download's line", (s) => s.banner === `Downloaded: ${name}`);
      return readFileSync(target, "utf8");
    };
    const holding = (...parts: Buffer[]) => under(...parts).toString("hex");
    // Two names that read alike once replaced, and two of one length in GBK.
    for (const key of ["deja", "dejaUtf8", "gbkA", "gbkB"] as const) {
      expect(await download(shown[key]), key).toBe(holding(BYTES[key]));
    }

    // In and out of the folder, and back by the path box as it shows it: no
    // row is left of the folders before.
    await d
      .actions()
      .doubleClick(await rowOf(d, shown.cafe))
      .perform();
    const cafe = `${bytesDir}/${shown.cafe}`;
    expect((await showsDir(d, cafe)).names).toEqual([shown.resume]);
    expect((await goTo(d, `${bytesDir}/plain`)).names).toEqual(["inside.txt"]);
    expect((await goTo(d, cafe)).names).toEqual([shown.resume]);
    expect(await download(shown.resume)).toBe(holding(BYTES.cafe, BYTES.resume));

    const up = join(local, "into-cafe.txt");
    writeFileSync(up, "uploaded\n");
    await d.findElement(By.css(".sftp-toolbar button[title='Upload files here…']")).click();
    await fileDialog(d);
    await answerDialog([up]);
    const after = await waitForPanel(
      d,
      "the listing after the upload",
      (s) => s.banner === "Uploaded: into-cafe.txt" && !s.busy && s.names.length === 2,
    );
    expect(after.names).toEqual(["into-cafe.txt", shown.resume]);
    const remote = under(Buffer.from(bytesDir), BYTES.cafe, Buffer.from("into-cafe.txt"));
    expect(readFileSync(remote, "utf8")).toBe("uploaded\n");

    // The shell's reports, percent-encoded bytes, take the panel there, also
    // after a cd whose argument the tracker cannot resolve (a pattern).
    await typeInTerminal(d, `source ${bytesDir}/osc7.sh`);
    await typeInTerminal(d, `cd ${bytesDir}/plain`);
    await showsDir(d, `${bytesDir}/plain`);
    await typeInTerminal(d, "cd ../caf*");
    expect((await showsDir(d, cafe)).names).toEqual(["into-cafe.txt", shown.resume]);
    await app.screenshot("sftp-panel-byte-folder");
    await typeInTerminal(d, `cd ${run}`);
    await showsDir(d, run);
  });

  it("downloads a file byte for byte into the path given to the save dialog", async () => {
    const d = app.driver;
    await goTo(d, run);
    const row = await rowOf(d, "data.bin");
    await d.actions().move({ origin: row }).perform();
    await row.findElement(By.css(".sftp-row-action")).click();
    const dialog = await fileDialog(d);
    expect(dialog).toMatchObject({ kind: "save", currentName: "data.bin" });
    const target = join(local, "data.bin");
    await answerDialog([target]);
    await waitForPanel(
      d,
      "the download's line",
      (s) => s.banner === "Downloaded: data.bin",
      60_000,
    );
    expect(sha256(target)).toBe(sha256(join(run, "data.bin")));
  });

  it("uploads three files past an unreadable one and ends on the third's line", async () => {
    const d = app.driver;
    const a = join(local, "a.txt");
    const c = join(local, "c.txt");
    writeFileSync(a, "first file\n");
    writeFileSync(c, randomBytes(300_000));
    await d.findElement(By.css(".sftp-toolbar button[title='Upload files here…']")).click();
    const dialog = await fileDialog(d);
    expect(dialog).toMatchObject({ kind: "open", multiple: true });
    await answerDialog([a, join(local, "missing.txt"), c]);
    const after = await waitForPanel(
      d,
      "the listing after the uploads",
      (s) => s.banner === "Uploaded: c.txt" && !s.busy && s.names.includes("c.txt"),
      60_000,
    );
    expect(after.names).toEqual(["big", "docs", "a.txt", "c.txt", "data.bin", "jump.sh"]);
    expect(sha256(join(run, "a.txt"))).toBe(sha256(a));
    expect(sha256(join(run, "c.txt"))).toBe(sha256(c));
  });

  it(`lists a folder of ${BIG_COUNT} entries and stays responsive`, async () => {
    const d = app.driver;
    // Time from the Enter that asks for the folder to the frame after its rows are in.
    await d.executeScript(`
      const box = document.querySelector(".sftp-path");
      window.__bigList = null;

      box.addEventListener("keydown", function onKey(e) {
        if (e.key !== "Enter") return;
        box.removeEventListener("keydown", onKey, true);
        const start = performance.now();
        const check = () => {
          const list = document.querySelector(".sftp-list");
          const first = list?.querySelector(".sftp-name")?.textContent;
          if (first === "file-00000.txt" && list.scrollHeight >= ${BIG_COUNT * 22}) {
            const rowsIn = performance.now();
            requestAnimationFrame(() => requestAnimationFrame(() => {
              window.__bigList = { rowsIn: rowsIn - start, painted: performance.now() - start };
            }));
          } else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }, true);`);
    const big = await goTo(d, `${run}/big`);
    expect(big.names[0]).toBe("file-00000.txt");
    // Only the rows in view are drawn; the list is as tall as all of them.
    expect(await d.executeScript(`return document.querySelector(".sftp-list").scrollHeight`)).toBe(
      BIG_COUNT * 22,
    );
    await d.wait(async () => (await d.executeScript("return window.__bigList")) !== null, 20_000);
    const timing = (await d.executeScript("return window.__bigList")) as {
      rowsIn: number;
      painted: number;
    };
    // The command alone, for the share of the time the back end takes.
    const sessionId = await activeSessionId(d);
    const started0 = Date.now();
    const answer = await app.invoke("sftp_list", { sessionId, path: `${run}/big` });
    expect(answer.ok).toBe(true);
    console.log(`sftp_list of that folder alone: ${Date.now() - started0} ms`);
    console.log(
      `listing of ${BIG_COUNT} entries: rows in the page after ${timing.rowsIn.toFixed(0)} ms, ` +
        `painted after ${timing.painted.toFixed(0)} ms`,
    );

    // Scroll to the end and double-click the last file: the save dialog answers at once.
    const started = Date.now();
    await d.executeScript(`document.querySelector(".sftp-list").scrollTop = 1e9;`);
    const lastName = `file-${String(BIG_COUNT - 1).padStart(5, "0")}.txt`;
    const lastRow = await d.wait(
      until.elementLocated(
        By.xpath(`//ul[@class='sftp-list']/li[span[@class='sftp-name' and .='${lastName}']]`),
      ),
      10_000,
    );
    await d.executeScript(`arguments[0].scrollIntoView({ block: "center" })`, lastRow);
    await d.actions().doubleClick(lastRow).perform();
    expect((await fileDialog(d)).currentName).toBe(lastName);
    console.log(`scroll and double-click in that folder: dialog after ${Date.now() - started} ms`);
    await answerDialog(null);
  });

  it("shows a dropped session as not connected and follows the session after the reconnect, as does the Linux Commands dialog", async () => {
    const d = app.driver;
    await showLeftTab(d, "Sessions");
    await openProfile(d, "Proxied");
    await showLeftTab(d, "SFTP");
    await showsDir(d, HOME);
    const send = await openCommandExample(d, "pwd");
    expect(await send.isEnabled()).toBe(true);
    proxy.cut();
    await waitForPanel(d, "the not-connected hint", (s) => s.hint === "Session is not connected");
    await d.wait(
      async () => !(await send.isEnabled()),
      5_000,
      "Send stayed enabled after the drop",
    );
    await send.click();
    expect(await send.getText()).toBe("Send to Terminal");
    proxy.restore();
    await showsDir(d, HOME);
    await d.wait(() => send.isEnabled(), 5_000, "Send stayed disabled after the reconnect");
    await send.click();
    expect(await send.getText()).toBe("✓ Sent");
    await d.findElement(By.css(".cmd-search")).sendKeys(Key.ESCAPE);
    await typeInTerminal(d, "");
    await waitForScreen(d, new RegExp(`^${HOME} *$`, "m"));
    await typeInTerminal(d, `cd ${run}/docs`);
    await showsDir(d, `${run}/docs`);
  });
});

describe("file panel against a scripted server", () => {
  it("proposes a plain name in the dialog's own folder whatever folder part the server's name has", async () => {
    const d = app.driver;
    await showLeftTab(d, "Sessions");
    await openProfile(d, "Scripted");
    await showLeftTab(d, "SFTP");
    await showsDir(d, "/scripted");
    const proposed: { name: string; currentName: string; currentFolder: string }[] = [];
    for (const [name] of scriptedNames()) {
      await clickDownload(d, name);
      const { currentName, currentFolder } = await fileDialog(d);
      proposed.push({ name, currentName, currentFolder });
      await answerDialog(null);
    }
    console.log(`save dialog proposals: ${JSON.stringify(proposed)}`);
    // The folder is the one a plain name gets, never the one a name points to.
    const plainFolder = proposed[0]!.currentFolder;
    expect(proposed).toEqual(
      scriptedNames().map(([name, want]) => ({
        name,
        currentName: want,
        currentFolder: plainFolder,
      })),
    );
    expect(plainFolder).not.toBe(local);

    // The file still comes from the server's own path for that name.
    const [escaping] = scriptedNames()[1]!;
    await clickDownload(d, escaping);
    await fileDialog(d);
    const target = join(local, "saved.txt");
    await answerDialog([target]);
    await waitForPanel(d, "the download's line", (s) => s.banner === `Downloaded: ${escaping}`);
    expect(readFileSync(target, "utf8")).toBe(`/scripted/${escaping}`);
  });

  it("saves by Enter in the folder the save dialog shows, under the name it shows, a name with a leading ~ or a \\ too", async () => {
    const d = app.driver;
    for (const name of [TILDE_NAME, "back\\slash.txt"]) {
      await clickDownload(d, name);
      const dialog = await fileDialog(d);
      const target = join(dialog.currentFolder, name);
      // Where the old name field put "~qaccnouser": the home folder's parent.
      const astray = join(dirname(app.home), name);
      for (const f of [target, astray]) rmSync(f, { force: true });
      const title = dialog.title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      const shown = await waitFor("the save dialog's window", async () => {
        return (await windowsNamed(`^${title}$`))[0];
      });
      await xdotool("windowactivate", "--sync", shown);
      if (name === TILDE_NAME) await screenShot("sftp-save-dialog-tilde");
      await xdotool("key", "Return");
      await waitForPanel(d, "the download's line", (s) => s.banner === `Downloaded: ${name}`);
      const saved = existsSync(target) ? readFileSync(target, "utf8") : null;
      const wentAstray = existsSync(astray);
      for (const f of [target, astray]) rmSync(f, { force: true });
      expect({ name, saved, wentAstray }).toEqual({
        name,
        saved: `/scripted/${name}`,
        wentAstray: false,
      });
    }
  });

  it("ends a listing whose reads bring nothing new with an error line", async () => {
    const d = app.driver;
    await d
      .actions()
      .doubleClick(await rowOf(d, "endless"))
      .perform();
    const failed = await waitForPanel(
      d,
      "the listing's error",
      (s) => s.banner !== null && !s.busy,
    );
    expect(failed.banner).toBe(
      "Operation failed: sftp error: directory listing does not end: 100 reads in a row brought no new entry",
    );
    expect(failed.path).toBe("/scripted");
  });
});
