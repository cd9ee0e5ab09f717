// The window as a user meets it: real X input through xdotool (pointer,
// buttons, wheel, keys) and openbox as the window manager. Right-clicks offer
// none of WebKit's page items (navigation, reload, inspection), text fields
// keep their editing items; the page refuses reloads and form submissions;
// Ctrl+wheel over a terminal changes its font size whatever the scrollback
// and the program; Escape closes a context menu without reaching the shell;
// the maximise button follows the window manager's state; the bar moves the
// window, and a double click on it maximises and restores; the window's
// edges and corners resize it, and the terminal follows.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import type { AppHarness } from "./harness";
import { startSshd, type TestSshd } from "./sshd";
import {
  ACTIVE_TERM_JS,
  PROMPT,
  createPasswordProfile,
  openProfile,
  screenText,
  typeInTerminal,
  waitForScreen,
} from "./terminal-helpers";
import {
  centreOf,
  cursorName,
  geometry,
  pointAt,
  popupMenus,
  screenShot,
  waitFor,
  xdotool,
  startAppForInput,
  type Geometry,
} from "./x11";

let sshd: TestSshd;
let app: AppHarness;
let win: string;
const d = (): WebDriver => app.driver;

interface HostState {
  contextMenus: number;
  contextMenu: string[];
  refusedNavigations: number;
  closeListened: boolean;
}
const hostState = async () => (await app.invoke("test.host_state")).value as HostState;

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

/** Right-clicks with the real pointer at the element; gives the host's record of the menu. */
async function rightClick(selector: string): Promise<HostState> {
  const before = (await hostState()).contextMenus;
  await pointAt(d(), win, selector);
  await xdotool("click", "3");
  return waitFor(`a context menu over ${selector}`, async () => {
    const state = await hostState();
    return state.contextMenus > before ? state : null;
  });
}

const EDITING = new Set([
  "cut",
  "copy",
  "paste",
  "paste-as-plain-text",
  "delete",
  "select-all",
  "input-methods",
  "unicode",
  "insert-emoji",
]);

describe("right-click", () => {
  it.each([
    ["the menu bar", ".menu-bar-title"],
    ["the session sidebar", ".sidebar-tabs"],
    ["the AI panel", ".ai-messages"],
  ])("on %s opens no menu", async (name, selector) => {
    const state = await rightClick(selector);
    expect(state.contextMenu).toEqual([]);
    await screenShot(`right-click-${name.replaceAll(" ", "-")}`);
    expect(await popupMenus()).toEqual([]);
  });

  it("in a text field keeps only the editing items", async () => {
    const field = ".ai-panel textarea";
    await d().executeScript(
      `const f = document.querySelector(arguments[0]); f.focus(); f.value = "text"; f.select();`,
      field,
    );
    const state = await rightClick(field);
    expect(state.contextMenu.length).toBeGreaterThan(0);
    expect(state.contextMenu.filter((item) => !EDITING.has(item))).toEqual([]);
    expect(state.contextMenu).toEqual(expect.arrayContaining(["copy", "paste", "select-all"]));
    await waitFor("the native menu", async () => ((await popupMenus()).length === 1 ? 1 : null));
    await screenShot("right-click-text-field");
    await xdotool("key", "Escape");
    await waitFor("the menu to close", async () => ((await popupMenus()).length === 0 ? 1 : null));
  });
});

describe("the page stays", () => {
  const tabs = () => d().findElements(By.css(".tab-bar .tab"));

  it("through the reload keys and a submitted form, with its tabs", async () => {
    const tabCount = (await tabs()).length;
    expect(tabCount).toBe(1);
    await d().executeScript(
      `window.__samePage = true;
       window.__keys = [];
       window.addEventListener("keydown", (e) => window.__keys.push(e.key), true);`,
    );
    await pointAt(d(), win, ".ai-messages");
    await xdotool("click", "1");
    for (const [keys, key] of [
      ["F5", "F5"],
      ["ctrl+r", "r"],
      ["ctrl+shift+r", "R"],
    ]) {
      await xdotool("key", keys);
      await waitFor(`${keys} in the page`, async () =>
        ((await d().executeScript(`return window.__keys`)) as string[]).includes(key) ? 1 : null,
      );
    }
    // A form as an answer could have brought it, submitted with a real click.
    await d().executeScript(
      `const form = document.createElement("form");
       form.action = "index.html";
       form.innerHTML = '<button class="e2e-submit" style="position:fixed;left:300px;top:300px;z-index:99999">Go</button>';
       document.body.append(form);`,
    );
    const before = (await hostState()).refusedNavigations;
    await pointAt(d(), win, ".e2e-submit");
    await xdotool("click", "1");
    await waitFor("the submission refused", async () =>
      (await hostState()).refusedNavigations > before ? 1 : null,
    );
    await d().executeScript(`document.querySelector(".e2e-submit").form.remove();`);
    expect(await d().executeScript(`return window.__samePage === true`)).toBe(true);
    expect(await tabs()).toHaveLength(tabCount);
  });
});

const fontSize = async () =>
  (await d().executeScript(`${ACTIVE_TERM_JS} return activeTerm().options.fontSize;`)) as number;

/** The active terminal's scroll position: the top row shown and the bottom one possible. */
const scroll = async () =>
  (await d().executeScript(`${ACTIVE_TERM_JS}
    const b = activeTerm().buffer.active;
    return { top: b.viewportY, bottom: b.baseY };`)) as { top: number; bottom: number };

/** Turns the real wheel with Ctrl held: `steps` up (positive) or down over the terminal. */
async function ctrlWheel(steps: number) {
  await pointAt(d(), win, ".terminal-view:not([style*='none']) .xterm-screen");
  const button = steps > 0 ? "4" : "5";
  await xdotool("keydown", "ctrl");
  try {
    for (let i = 0; i < Math.abs(steps); i++) await xdotool("click", button);
  } finally {
    await xdotool("keyup", "ctrl");
  }
}

async function waitForFontSize(size: number) {
  await waitFor(`font size ${size}`, async () => ((await fontSize()) === size ? size : null));
}

describe("Ctrl+wheel over a terminal", () => {
  it("changes the font size up and down over scrollback, without scrolling it", async () => {
    await typeInTerminal(d(), "seq 300");
    await waitForScreen(d(), /^300$/m);
    await waitForScreen(d(), PROMPT);
    const start = await fontSize();
    expect((await scroll()).bottom).toBeGreaterThan(0);
    await ctrlWheel(3);
    await waitForFontSize(start + 3);
    await ctrlWheel(-3);
    await waitForFontSize(start);
    const end = await scroll();
    expect(end.top).toBe(end.bottom); // still at the bottom: the history did not scroll
    expect(await d().executeScript(`return localStorage.getItem("quarnel.fontSize")`)).toBe(
      String(start),
    );
  });

  it("does the same in a full-screen program, which gets no arrow keys", async () => {
    // The alternate screen, where the emulator would turn the wheel into
    // arrow keys; cat shows any key it gets ("^[[A").
    await typeInTerminal(d(), "tput smcup; cat; tput rmcup");
    await waitFor(
      "the alternate screen",
      async () =>
        (await d().executeScript(
          `${ACTIVE_TERM_JS} return activeTerm().buffer.active.type === "alternate" || null;`,
        )) as boolean | null,
    );
    const start = await fontSize();
    await ctrlWheel(2);
    await waitForFontSize(start + 2);
    await ctrlWheel(-2);
    await waitForFontSize(start);
    await xdotool("type", "end");
    await xdotool("key", "Return");
    const screen = await waitForScreen(d(), /^end$/m);
    expect(screen).not.toContain("^[");
    await xdotool("key", "ctrl+c");
    await waitForScreen(d(), PROMPT);
  });
});

describe("Escape on a context menu", () => {
  it.each([
    ["the terminal's", ".terminal-view:not([style*='none']) .xterm-screen"],
    ["a session row's", ".session-list li"],
  ])("closes %s menu and sends nothing to the shell", async (_name, selector) => {
    // cat echoes what reaches the shell's terminal: an ESC shows as "^[".
    await typeInTerminal(d(), "cat");
    await waitForScreen(d(), /\$ cat$/m);
    await pointAt(d(), win, selector);
    await xdotool("click", "3");
    await d().wait(until.elementLocated(By.css(".context-menu")), 5_000);
    await xdotool("key", "Escape");
    await d().wait(
      async () => (await d().findElements(By.css(".context-menu"))).length === 0,
      5_000,
    );
    // Back in the terminal: what is typed now reaches cat, and nothing before it did.
    await pointAt(d(), win, ".terminal-view:not([style*='none']) .xterm-screen");
    await xdotool("click", "1");
    await xdotool("type", "after");
    await xdotool("key", "Return");
    const screen = await waitForScreen(d(), /^after\nafter$/m);
    expect(screen).not.toContain("^[");
    await xdotool("key", "ctrl+c");
    await waitForScreen(d(), PROMPT);
    await typeInTerminal(d(), "clear");
    await d().wait(async () => !(await screenText(d())).includes("after"), 5_000);
  });
});

describe("the window manager", () => {
  const maximiseButton = ".window-controls .window-control:nth-child(2)";
  const button = async () =>
    (await d().executeScript(
      `const b = document.querySelector(arguments[0]);
       return { title: b.title, squares: b.querySelectorAll("rect").length,
                polylines: b.querySelectorAll("polyline").length };`,
      maximiseButton,
    )) as { title: string; squares: number; polylines: number };

  async function clickMaximise() {
    await pointAt(d(), win, maximiseButton);
    await xdotool("click", "1");
  }

  async function sized(want: (g: Geometry) => boolean, what: string): Promise<Geometry> {
    let last: Geometry | null = null;
    return waitFor(what, async () => {
      last = await geometry(win);
      return want(last) ? last : null;
    }).catch((e: Error) => {
      throw new Error(`${e.message}: the window is at ${JSON.stringify(last)}`);
    });
  }

  it("maximises and restores with the button, whose icon and tooltip follow", async () => {
    const normal = await geometry(win);
    expect(await button()).toEqual({ title: "Maximize", squares: 1, polylines: 0 });
    await clickMaximise();
    await sized((g) => g.width === 1600 && g.height === 1000, "the maximised window");
    await d().wait(async () => (await button()).title === "Restore", 5_000);
    expect(await button()).toEqual({ title: "Restore", squares: 1, polylines: 1 });
    await screenShot("window-maximised");

    await clickMaximise();
    await sized(
      (g) => g.width === normal.width && g.height === normal.height,
      "the restored window",
    );
    await d().wait(async () => (await button()).title === "Maximize", 5_000);
    expect(await button()).toEqual({ title: "Maximize", squares: 1, polylines: 0 });
  });

  /** Presses and drags the real pointer from (x, y) in the window by (dx, dy), in steps. */
  async function drag(x: number, y: number, dx: number, dy: number) {
    await xdotool("mousemove", "--window", win, x, y);
    await xdotool("mousedown", "1");
    const steps = 4;
    for (let k = 0; k < steps; k++) {
      await xdotool("mousemove_relative", "--", dx / steps, dy / steps);
    }
    await xdotool("mouseup", "1");
  }

  /** Records the page's presses, and keeps them from its controls, until the returned stop. */
  async function recordPresses() {
    await d().executeScript(
      `window.__presses = [];
       window.__stopPress = (e) => {
         if (e.type === "mousedown") window.__presses.push([e.clientX, e.clientY]);
         e.stopPropagation();
         e.preventDefault();
       };
       for (const type of ["mousedown", "mouseup", "click"])
         window.addEventListener(type, window.__stopPress, true);`,
    );
    return {
      presses: async () => (await d().executeScript(`return window.__presses`)) as number[][],
      stop: () =>
        d().executeScript(
          `for (const type of ["mousedown", "mouseup", "click"])
             window.removeEventListener(type, window.__stopPress, true);`,
        ),
    };
  }

  const termSize = async () =>
    (await d().executeScript(
      `${ACTIVE_TERM_JS} const t = activeTerm(); return t.rows + " " + t.cols;`,
    )) as string;

  it("resizes from each edge and two corners, and the terminal and the server follow", async () => {
    // Each drag from a point of the border: the window's geometry after it
    // (from the one before), each within the 1600x1000 screen.
    const cases: {
      name: string;
      at: (g: Geometry) => [number, number];
      by: [number, number];
      expect: (g: Geometry) => Geometry;
    }[] = [
      {
        name: "right edge",
        at: (g) => [g.width - 2, g.height / 2],
        by: [40, 0],
        expect: (g) => ({ ...g, width: g.width + 40 }),
      },
      {
        name: "left edge",
        at: (g) => [1, g.height / 2],
        by: [40, 0],
        expect: (g) => ({ ...g, x: g.x + 40, width: g.width - 40 }),
      },
      {
        name: "bottom edge",
        at: (g) => [g.width / 2, g.height - 2],
        by: [0, -40],
        expect: (g) => ({ ...g, height: g.height - 40 }),
      },
      {
        name: "top edge",
        at: (g) => [g.width / 2 + 100, 1],
        by: [0, 40],
        expect: (g) => ({ ...g, y: g.y + 40, height: g.height - 40 }),
      },
      {
        name: "bottom-right corner",
        at: (g) => [g.width - 2, g.height - 2],
        by: [32, 32],
        expect: (g) => ({ ...g, width: g.width + 32, height: g.height + 32 }),
      },
      {
        name: "top-left corner",
        at: () => [1, 1],
        by: [-32, -32],
        expect: (g) => ({ x: g.x - 32, y: g.y - 32, width: g.width + 32, height: g.height + 32 }),
      },
    ];
    const start = await geometry(win);
    const startSize = await termSize();
    for (const c of cases) {
      const from = await geometry(win);
      const [x, y] = c.at(from);
      await drag(Math.round(x), Math.round(y), ...c.by);
      const want = c.expect(from);
      await sized(
        (g) =>
          g.x === want.x && g.y === want.y && g.width === want.width && g.height === want.height,
        `the ${c.name} drag to give ${JSON.stringify(want)}`,
      );
    }
    const end = await geometry(win);
    expect([end.width, end.height]).toEqual([start.width + 64, start.height - 16]);

    // The terminal refits to the new size and tells the server, whose
    // terminal then has the same rows and columns.
    await d().wait(async () => (await termSize()) !== startSize, 5_000);
    const answers = (screen: string) => screen.match(/^\d+ \d+$/gm) ?? [];
    const askServer = async () => {
      const before = answers(await screenText(d())).length;
      await typeInTerminal(d(), "stty size");
      const screen = await waitForScreen(d(), {
        test: (s) => answers(s).length > before,
        toString: () => "the answer of stty size",
      });
      return answers(screen)[before]!;
    };
    let server = "";
    await waitFor(
      "the server's terminal size to match",
      async () => ((server = await askServer()) === (await termSize()) ? 1 : null),
      20_000,
    ).catch((e: Error) => {
      throw new Error(`${e.message}: the server says ${server}`);
    });
    expect(server).not.toBe(startSize);
    await screenShot("window-resized");

    // Back to the size the other tests expect.
    await xdotool("windowsize", win, start.width, start.height);
    await sized((g) => g.width === start.width && g.height === start.height, "the old size");
  });

  it("shows the resize cursors on the border, which takes the presses of its pixels alone", async () => {
    const g = await geometry(win);
    const w = g.width;
    const h = g.height;
    const mid = Math.round(h / 2);
    const centre = Math.round(w / 2) + 100;
    // A point, the cursor wanted there (null: not a resize cursor), and
    // whether a press there reaches the page.
    const points: [number, number, string | null, boolean][] = [
      [w - 1, mid, "e-resize", false],
      [w - 4, mid, "e-resize", false],
      [w - 5, mid, null, true],
      [0, mid, "w-resize", false],
      [4, mid, null, true],
      [centre, 0, "n-resize", false],
      [centre, 4, null, true],
      [centre, h - 1, "s-resize", false],
      [centre, h - 5, null, true],
      [0, 0, "nw-resize", false],
      [w - 1, 10, "ne-resize", false],
      [10, h - 1, "sw-resize", false],
      [w - 1, h - 1, "se-resize", false],
      [w - 10, h - 3, "se-resize", false],
    ];
    const recorder = await recordPresses();
    try {
      for (const [x, y, cursor, reaches] of points) {
        await xdotool("mousemove", "--window", win, x, y);
        let shown = "";
        await waitFor(
          `the cursor at ${x},${y} to be ${cursor ?? "no resize cursor"}`,
          async () => {
            shown = await cursorName();
            const resize = shown.endsWith("-resize");
            return (cursor === null ? !resize : shown === cursor) ? 1 : null;
          },
          3_000,
        ).catch((e: Error) => {
          throw new Error(`${e.message}: it is "${shown}"`);
        });
        const before = (await recorder.presses()).length;
        await xdotool("click", "1");
        if (reaches) {
          await waitFor(`the press at ${x},${y} in the page`, async () =>
            (await recorder.presses()).length > before ? 1 : null,
          );
        }
      }
      // Every press the page got was one of the points that reach it, and a
      // press on the border changed no size.
      const reached = points.filter((p) => p[3]).map(([x, y]) => [x, y]);
      expect(await recorder.presses()).toEqual(reached);
      expect(await geometry(win)).toEqual(g);
    } finally {
      await recorder.stop();
    }
  });

  it("keeps its size while maximised: the border is the page's", async () => {
    await clickMaximise();
    await sized((g) => g.width === 1600 && g.height === 1000, "the maximised window");
    const recorder = await recordPresses();
    try {
      await xdotool("mousemove", "--window", win, 1599, 500);
      await waitFor("no resize cursor", async () =>
        (await cursorName()).endsWith("-resize") ? null : 1,
      );
      await drag(1599, 500, -40, 0);
      await waitFor("the press in the page", async () =>
        (await recorder.presses()).length === 1 ? 1 : null,
      );
      expect(await geometry(win)).toMatchObject({ width: 1600, height: 1000 });
    } finally {
      await recorder.stop();
    }
    await clickMaximise();
    await sized((g) => g.width !== 1600, "the restored window");
  });

  it("maximises and restores with a double click on the menu bar, not with a single one", async () => {
    const normal = await geometry(win);
    const onBar = async () => {
      const grip = await centreOf(d(), ".menu-bar-title");
      await xdotool("mousemove", "--window", win, grip.x - 150, grip.y);
    };
    /** A click elsewhere reaches the page: no move holds the pointer. */
    const clickElsewhere = async () => {
      await pointAt(d(), win, ".ai-messages");
      const recorder = await recordPresses();
      try {
        await xdotool("click", "1");
        await waitFor("a click in the page", async () =>
          (await recorder.presses()).length === 1 ? 1 : null,
        );
      } finally {
        await recorder.stop();
      }
    };

    await onBar();
    await xdotool("click", "--repeat", 2, "--delay", 80, "1");
    await sized((g) => g.width === 1600 && g.height === 1000, "the window maximised");
    await screenShot("window-maximised-by-double-click");

    // A single click on the bar changes nothing.
    await clickElsewhere();
    await onBar();
    await xdotool("click", "1");
    await clickElsewhere();
    expect(await geometry(win)).toMatchObject({ x: 0, y: 0, width: 1600, height: 1000 });

    await onBar();
    await xdotool("click", "--repeat", 2, "--delay", 80, "1");
    await sized(
      (g) => g.width === normal.width && g.height === normal.height,
      "the window restored",
    );
  });

  it("moves with a drag on the menu bar", async () => {
    const from = await geometry(win);
    const grip = await centreOf(d(), ".menu-bar-title");
    await xdotool("mousemove", "--window", win, grip.x - 150, grip.y);
    await xdotool("mousedown", "1");
    for (let step = 1; step <= 5; step++) {
      await xdotool("mousemove_relative", "--", 20, 12);
    }
    await xdotool("mouseup", "1");
    const to = await sized(
      (g) => g.x >= from.x + 80 && g.y >= from.y + 40,
      "the window to follow the drag",
    );
    expect(to.width).toBe(from.width);
    expect(to.height).toBe(from.height);
  });
});
