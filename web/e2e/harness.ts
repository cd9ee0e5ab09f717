// Starts the real app under WebKitWebDriver and gives tests a driver plus a
// few helpers. The app gets a private configuration and data folder per
// harness, so nothing touches a real user's files.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Builder, type WebDriver } from "selenium-webdriver";

export const APP = process.env.QUARNEL_APP ?? "";
export const ARTIFACTS = process.env.QUARNEL_ARTIFACTS ?? join(tmpdir(), "quarnel-e2e-artifacts");

/** A setting of the app's build, from the nearest CMakeCache.txt above it. */
export function buildSetting(name: string): string | undefined {
  for (let dir = dirname(APP); dir !== dirname(dir); dir = dirname(dir)) {
    const cache = join(dir, "CMakeCache.txt");
    if (!existsSync(cache)) continue;
    return readFileSync(cache, "utf8").match(new RegExp(`^${name}:\\w+=(.*)$`, "m"))?.[1];
  }
  return undefined;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const address = srv.address();
      const port = typeof address === "object" && address ? address.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url: string, deadlineMs: number): Promise<void> {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    try {
      const r = await fetch(`${url}/status`);
      if (r.ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`WebKitWebDriver did not start at ${url}`);
}

export interface AppHarness {
  driver: WebDriver;
  home: string;
  /** Calls a command through the page's bridge; resolves {ok, value} or {ok:false, error}. */
  invoke(cmd: string, args?: unknown): Promise<{ ok: boolean; value?: unknown; error?: string }>;
  screenshot(name: string): Promise<string>;
  /**
   * Stores preferences in local storage and has the host reload the page, as
   * a restart would (the page itself can no longer navigate or reload);
   * resolves once the new page shows `readyScript` true.
   */
  reloadWith(prefs: Record<string, string>, readyScript: string): Promise<void>;
  /** Ends the WebDriver session (which closes the app's window) and the driver. */
  stop(): Promise<void>;
}

export interface StartOptions {
  /** Reuse the folders of an earlier run (for persistence checks). */
  home?: string;
  /** Record the app's exit status in <home>/exit-status (through a wrapper). */
  recordExitStatus?: boolean;
  /** More environment for the app (such as GDK_DPI_SCALE). */
  env?: Record<string, string>;
}

export async function startApp(options: StartOptions = {}): Promise<AppHarness> {
  if (!APP) throw new Error("QUARNEL_APP must name the app built with QUARNEL_WEBDRIVER=ON");
  const home = options.home ?? mkdtempSync(join(tmpdir(), "quarnel-e2e-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    ...options.env,
  };
  let binary = APP;
  if (options.recordExitStatus) {
    binary = join(home, "run-app.sh");
    writeFileSync(binary, `#!/bin/sh\n"${APP}" "$@"\necho $? > "${home}/exit-status"\n`, {
      mode: 0o755,
    });
  }
  const port = await freePort();
  const driverProcess: ChildProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env,
    stdio: "ignore",
  });
  const url = `http://127.0.0.1:${port}`;
  await waitForDriver(url, 15_000);
  const driver = await new Builder()
    .usingServer(url)
    .withCapabilities({
      browserName: "quarnel-shell",
      "webkitgtk:browserOptions": { binary, args: [] },
    })
    .build();
  await driver.wait(
    async () => (await driver.executeScript("return document.readyState")) === "complete",
    15_000,
  );

  const harness: AppHarness = {
    driver,
    home,
    async invoke(cmd, args = {}) {
      return (await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__QUARNEL_HOST__.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error: String(error) }));`,
        cmd,
        args,
      )) as { ok: boolean; value?: unknown; error?: string };
    },
    async screenshot(name) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `${name}.png`);
      writeFileSync(file, Buffer.from(await driver.takeScreenshot(), "base64"));
      return file;
    },
    async reloadWith(prefs, readyScript) {
      await driver.executeScript(
        `for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);
         window.__beforeReload = true;`,
        prefs,
      );
      const reload = await harness.invoke("test.reload");
      if (!reload.ok) throw new Error(`the host did not reload the page: ${reload.error}`);
      // The new page is up once the old page's mark is gone and it is ready.
      await driver.wait(
        async () =>
          (await driver
            .executeScript(`return !window.__beforeReload && !!(${readyScript})`)
            .catch(() => false)) === true,
        15_000,
      );
    },
    async stop() {
      try {
        await driver.quit();
      } finally {
        driverProcess.kill();
      }
    },
  };
  return harness;
}
