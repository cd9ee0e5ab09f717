// The update check in the real window, against an HTTPS update server on
// loopback with a certificate from a CA the test made (the app is built to
// ask it and to trust that CA): Help > Check for Updates shows the check
// running, then the update panel with the notes of the interface language;
// "Ignore This Version" lands in update.json and the next check, answered 304,
// is up to date; the daily usage ping; the About box.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { startApp, type AppHarness } from "./harness";
import { chooseSetting } from "./terminal-helpers";
import { MANIFEST_PATH, PING_PATH, startUpdateServer, type UpdateServer } from "./updateServer";

// Line breaks, a run of blanks and markup that must stay text.
const NOTES_EN = "Faster file panel.\n  Fixed: <b>reconnect</b> after sleep.";
const NOTES_ZH = "文件面板更快。\n  修复：休眠后<b>重新连接</b>。";
const MANIFEST = JSON.stringify(
  {
    schema_version: 1,
    latest_version: "0.2.0",
    release_date: "2026-12-01",
    release_notes: { "zh-CN": NOTES_ZH, "en-US": NOTES_EN },
  },
  null,
  2,
);
const ETAG = '"manifest-1"';
const USER_AGENT = "Quarnel-Shell/0.1.36";

let server: UpdateServer;
let app: AppHarness;

beforeAll(async () => {
  server = await startUpdateServer(MANIFEST, ETAG);
  app = await startApp();
  await app.driver.wait(until.elementLocated(By.css(".menu-bar")), 15_000);
  // The automatic check 10 s after each page load reaches this server too;
  // with the popup off its answers show nothing in the middle of the checks.
  await app.reloadWith(
    { "quarnel.updatePopupEnabled": "0" },
    `document.querySelector(".menu-bar")`,
  );
});
afterAll(async () => {
  await app?.stop();
  await server?.stop();
});

const d = (): WebDriver => app.driver;

const texts = (selector: string) =>
  d().executeScript(
    `return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent)`,
    selector,
  ) as Promise<string[]>;

const pageText = () => d().executeScript("return document.body.textContent") as Promise<string>;

const gone = (selector: string) => async () =>
  (await d().findElements(By.css(selector))).length === 0;

async function chooseMenu(menu: string, item: string) {
  await d()
    .findElement(By.xpath(`//div[@class='menu-item']/button[.='${menu}']`))
    .click();
  await d()
    .findElement(By.xpath(`//button[@role='menuitem'][.='${item}']`))
    .click();
}

const buttonIn = (selector: string, text: string) =>
  d()
    .findElement(By.css(selector))
    .findElement(By.xpath(`.//button[.='${text}']`));

/** update.json in the app's per-user folder, or null while it is absent or unreadable. */
function updateState(): Record<string, string> | null {
  try {
    return JSON.parse(
      readFileSync(join(app.home, "config", "quarnel-shell", "update.json"), "utf8"),
    );
  } catch {
    return null;
  }
}

const manifestRequests = (from = 0) =>
  server.requests.slice(from).filter((r) => r.url === MANIFEST_PATH);

describe("Check for Updates", () => {
  it("shows Checking… until the server answers, then the update panel with the English notes alone", async () => {
    server.hold();
    try {
      await chooseMenu("Help", "Check for Updates");
      await d().wait(async () => server.heldCount() > 0, 15_000, "no manifest request came");
      expect(await texts(".about-modal .about-check-status")).toEqual(["Checking…"]);
      expect(await buttonIn(".about-modal", "Check for Updates").isEnabled()).toBe(false);
    } finally {
      server.release();
    }
    await d().wait(until.elementLocated(By.css(".update-dialog")), 15_000);
    await d().wait(gone(".about-modal"), 5_000);
    expect(await texts(".update-dialog h3")).toEqual(["New version 0.2.0 available"]);
    expect(await texts(".update-dialog .update-date")).toEqual(["Released on 2026-12-01"]);
    expect(await texts(".update-dialog .update-notes")).toEqual([NOTES_EN]);
    expect(await d().findElements(By.css(".update-notes b"))).toHaveLength(0);
    expect(await pageText()).not.toContain("文件面板");
    expect(await texts(".update-dialog button")).toEqual([
      "Remind Me Later",
      "Ignore This Version",
      "Download Installer",
    ]);
    await app.screenshot("update-panel");

    // The first request ever: a plain GET, nothing stored to send back yet.
    const [first] = manifestRequests();
    expect(first).toMatchObject({ method: "GET", status: 200 });
    expect(first.headers["user-agent"]).toBe(USER_AGENT);
    expect(first.headers["if-none-match"]).toBeUndefined();
  });

  it("shows the Chinese notes alone once the language is switched, and the English ones again after", async () => {
    await d().findElement(By.css(".menu-bar > .menu-button")).click();
    await d().wait(until.elementLocated(By.css(".settings-modal")), 5_000);
    await chooseSetting(d(), "简体中文", "zh");
    await d().wait(async () => (await texts(".update-notes"))[0] === NOTES_ZH, 5_000);
    expect(await texts(".update-dialog h3")).toEqual(["发现新版本 0.2.0"]);
    expect(await texts(".update-dialog .update-date")).toEqual(["发布于 2026-12-01"]);
    expect(await pageText()).not.toContain("Faster file panel");
    await chooseSetting(d(), "English", "en");
    await d().wait(async () => (await texts(".update-notes"))[0] === NOTES_EN, 5_000);
    // The panel stands above every modal and covers the dialog's buttons:
    // the dialog is closed by a click on its backdrop, left of the box.
    await d().actions().move({ x: 100, y: 400 }).click().perform();
    await d().wait(gone(".settings-modal"), 5_000);
    expect(await texts(".update-dialog h3")).toEqual(["New version 0.2.0 available"]);
  });

  it("stores the ignored version in update.json, and the next check, answered 304, is up to date", async () => {
    await buttonIn(".update-dialog", "Ignore This Version").click();
    await d().wait(gone(".update-dialog"), 5_000);
    await d().wait(
      async () => updateState()?.ignored_version === "0.2.0",
      5_000,
      "update.json never held the ignored version",
    );

    const before = server.requests.length;
    await chooseMenu("Help", "Check for Updates");
    await d().wait(
      async () => (await texts(".about-check-status"))[0] === "You are up to date",
      15_000,
    );
    expect(await d().findElements(By.css(".update-dialog"))).toHaveLength(0);
    const asked = manifestRequests(before);
    expect(asked.length).toBeGreaterThan(0);
    for (const request of asked) {
      expect(request.status).toBe(304);
      expect(request.headers["if-none-match"]).toBe(ETAG);
    }
    await buttonIn(".about-modal", "Close").click();
    await d().wait(gone(".about-modal"), 5_000);

    const state = updateState()!;
    expect(Object.keys(state)).toEqual([
      "last_successful_check_utc",
      "etag",
      "ignored_version",
      "cached_manifest",
      "telemetry_last_sent_utc_date",
      "telemetry_daily_token",
      "telemetry_token_utc_date",
    ]);
    expect(state).toMatchObject({ etag: ETAG, cached_manifest: MANIFEST });
    expect(state.last_successful_check_utc).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  });

  it("sent the daily usage ping with the stored token, the running system's family and the language", () => {
    const today = new Date().toISOString().slice(0, 10);
    const state = updateState()!;
    expect(state.telemetry_last_sent_utc_date).toBe(today);
    expect(state.telemetry_token_utc_date).toBe(today);
    expect(state.telemetry_daily_token).toMatch(/^[0-9a-f]{32}$/);
    const pings = server.requests.filter((r) => r.url === PING_PATH);
    // One ping, unless the automatic check overlapped the first one.
    expect(pings.length).toBeGreaterThan(0);
    for (const ping of pings) {
      expect(ping).toMatchObject({ method: "POST", status: 204 });
      expect(ping.headers["user-agent"]).toBe(USER_AGENT);
      expect(ping.headers["content-type"]).toBe("application/json");
      expect(ping.body).toMatch(
        /^\{"app_version":"0\.1\.36","daily_token":"[0-9a-f]{32}","event":"daily_active","os_family":"Linux","os_major":"","schema_version":1,"ui_language":"en-US"\}$/,
      );
    }
    expect(pings.map((p) => JSON.parse(p.body).daily_token)).toContain(state.telemetry_daily_token);
  });
});

describe("the About box", () => {
  it("shows the version and the tldr-pages credit from Help, About, without checking", async () => {
    await chooseMenu("Help", "About Quarnel-Shell");
    await d().wait(until.elementLocated(By.css(".about-modal")), 5_000);
    expect(await texts(".about-modal h3")).toEqual(["Quarnel-Shell"]);
    expect(await texts(".about-modal .about-version")).toEqual(["Version 0.1.36"]);
    expect(await texts(".about-modal .about-credit")).toEqual([
      "Linux command data: tldr-pages (CC-BY 4.0)",
    ]);
    expect(await texts(".about-modal .about-check-status")).toEqual([""]);
    expect(await buttonIn(".about-modal", "Check for Updates").isEnabled()).toBe(true);
    // The sizes drawn: paragraphs 13 px, the lab line 12 px, the credit 11 px.
    const sizes = await d().executeScript(
      `return [...document.querySelectorAll(".about-modal p")].map(
         (p) => p.className + " " + getComputedStyle(p).fontSize + " " + p.getBoundingClientRect().width)`,
    );
    console.log(`About box paragraphs (class, size, width): ${JSON.stringify(sizes)}`);
    expect((sizes as string[]).map((s) => s.split(" ").slice(0, 2).join(" "))).toEqual([
      "about-version 13px",
      " 13px",
      "about-meta 12px",
      "about-credit 11px",
    ]);
    await app.screenshot("about-box");
    await buttonIn(".about-modal", "Close").click();
    await d().wait(gone(".about-modal"), 5_000);
  });
});
