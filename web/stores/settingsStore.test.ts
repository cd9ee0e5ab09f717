import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { createPersistentStore } from "./persistentStore";

type Settings = typeof import("./settingsStore");

/** Loads a fresh copy of the stores over the given stored texts. */
async function loadWith(stored: Record<string, string>): Promise<Settings> {
  localStorage.clear();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  setItem.mockClear();
  vi.resetModules();
  return import("./settingsStore");
}

/** The value a hook of the store gives a component. */
function readHook<T>(hook: () => T): T {
  return renderHook(hook).result.current;
}

let setItem: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  setItem = vi.spyOn(Storage.prototype, "setItem");
});
afterEach(() => {
  vi.restoreAllMocks();
  window.innerHeight = 768;
  localStorage.clear();
});

describe("createPersistentStore", () => {
  it("loads once, saves before notifying, and calls listeners in order", () => {
    const load = vi.fn(() => 1);
    const events: string[] = [];
    const store = createPersistentStore(load, (v) => events.push(`save ${v}`));
    store.subscribe(() => events.push("first"));
    const off = store.subscribe(() => events.push("second"));
    store.set(2);
    off();
    store.set(3);
    expect(load).toHaveBeenCalledTimes(1);
    expect(events).toEqual(["save 2", "first", "second", "save 3", "first"]);
  });

  it("does nothing for the same value, by same-value comparison", () => {
    const obj = { a: 1 };
    const save = vi.fn();
    const store = createPersistentStore<unknown>(() => obj, save);
    const listener = vi.fn();
    store.subscribe(listener);
    store.set(obj);
    expect(save).not.toHaveBeenCalled();
    store.set({ a: 1 });
    expect(save).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe("reading stored settings", () => {
  const getters: Record<string, (s: Settings) => unknown> = {
    "quarnel.fontSize": (s) => s.getTerminalFontSize(),
    "quarnel.editorFontSize": (s) => s.getEditorFontSize(),
    "quarnel.cmdFontSize": (s) => s.getCmdFontSize(),
    "quarnel.theme": (s) => s.getAppTheme(),
    "quarnel.terminalTheme": (s) => s.getTerminalTheme(),
    "quarnel.updatePopupEnabled": (s) => s.getUpdatePopupEnabled(),
  };

  it.each([
    ["quarnel.fontSize", undefined, 14],
    ["quarnel.fontSize", "100", 32],
    ["quarnel.fontSize", "abc", 14],
    ["quarnel.fontSize", "", 8],
    ["quarnel.fontSize", "12.6", 13],
    ["quarnel.fontSize", "Infinity", 14],
    ["quarnel.editorFontSize", undefined, 16],
    ["quarnel.editorFontSize", "abc", 14],
    ["quarnel.editorFontSize", "3", 8],
    ["quarnel.cmdFontSize", undefined, 14],
    ["quarnel.cmdFontSize", "25", 20],
    ["quarnel.cmdFontSize", "12.4", 12],
    ["quarnel.cmdFontSize", "x", 14],
    ["quarnel.theme", undefined, "dark"],
    ["quarnel.theme", "light", "light"],
    ["quarnel.theme", "Light", "dark"],
    ["quarnel.terminalTheme", undefined, "follow"],
    ["quarnel.terminalTheme", "light", "light"],
    ["quarnel.terminalTheme", "dark", "dark"],
    ["quarnel.terminalTheme", "solarized", "follow"],
    ["quarnel.updatePopupEnabled", undefined, true],
    ["quarnel.updatePopupEnabled", "0", false],
    ["quarnel.updatePopupEnabled", "false", true],
  ])("%s stored as %j reads as %j", async (key, stored, expected) => {
    const s = await loadWith(stored === undefined ? {} : { [key]: stored });
    expect(getters[key](s)).toBe(expected);
  });

  it.each([
    ["", 0],
    ["7.6", 8],
    ["500", 120],
    ["-3", 0],
    ["nope", 5],
  ])("screensaver minutes %j read as %d", async (stored, expected) => {
    const s = await loadWith({ "quarnel.screensaverMinutes": stored });
    expect(readHook(s.useScreensaverMinutes)).toBe(expected);
  });

  it.each([
    ["0.05", 0.15],
    ["0.5", 0.5],
    ["0.9", 0.85],
    ["abc", 0.6],
  ])("sidebar split %j reads as %d", async (stored, expected) => {
    const s = await loadWith({ "quarnel.sidebarSplit": stored });
    expect(readHook(s.useSidebarSplit)).toBe(expected);
  });

  it("clamps the editor height to the window at load, in memory only", async () => {
    window.innerHeight = 500; // bound 400
    const s = await loadWith({ "quarnel.editorHeight": "900" });
    expect(readHook(s.useEditorHeight)).toBe(400);
    expect(localStorage.getItem("quarnel.editorHeight")).toBe("900");
    s.setEditorHeight(30);
    expect(localStorage.getItem("quarnel.editorHeight")).toBe("60");
  });

  it("lets the upper bound win in a window lower than the minimum", async () => {
    window.innerHeight = 50; // bound 40
    const s = await loadWith({});
    expect(s.clampEditorHeight(100)).toBe(40);
    expect(s.clampEditorHeight(Number.NaN)).toBe(120);
  });
});

describe("bool settings", () => {
  // Each setter flips its store away from the loaded value; the write shows what was loaded.
  const bools: [string, (s: Settings) => boolean, boolean][] = [
    ["quarnel.editorCollapsed", (s) => readHook(s.useEditorCollapsed), false],
    ["quarnel.editorSubmit", (s) => readHook(s.useEditorSubmit), true],
    ["quarnel.localLookup", (s) => readHook(s.useLocalLookup), true],
    ["quarnel.aiModelEnabled", (s) => readHook(s.useAiModelEnabled), true],
    ["quarnel.updatePopupEnabled", (s) => readHook(s.useUpdatePopupEnabled), true],
    ["quarnel.rightClickPaste.terminal", (s) => readHook(s.useRightClickPasteTerminal), false],
    ["quarnel.rightClickPaste.prompt", (s) => readHook(s.useRightClickPastePrompt), false],
    ["quarnel.selectToCopy.terminal", (s) => readHook(s.useSelectToCopyTerminal), true],
    ["quarnel.selectToCopy.prompt", (s) => readHook(s.useSelectToCopyPrompt), true],
  ];

  it.each(bools)(
    "%s: its default, its one special text, and look-alikes",
    async (key, read, def) => {
      const readAs = async (stored?: string) =>
        read(await loadWith(stored === undefined ? {} : { [key]: stored }));
      expect(await readAs()).toBe(def);
      // Default true: false only for "0". Default false: true only for "1".
      expect(await readAs(def ? "0" : "1")).toBe(!def);
      for (const text of ["true", "false", "", "yes", def ? "1" : "0"]) {
        expect(await readAs(text)).toBe(def);
      }
    },
  );

  it("writes 1 and 0, once per change, and notifies only on a change", async () => {
    const s = await loadWith({});
    const listener = vi.fn();
    const { result } = renderHook(() => {
      listener();
      return s.useEditorCollapsed();
    });
    const renders = listener.mock.calls.length;
    act(() => s.setEditorCollapsed(false));
    expect(listener.mock.calls.length).toBe(renders);
    expect(setItem).not.toHaveBeenCalled();
    act(() => s.setEditorCollapsed(true));
    expect(result.current).toBe(true);
    expect(localStorage.getItem("quarnel.editorCollapsed")).toBe("1");
    act(() => s.setEditorCollapsed(false));
    expect(localStorage.getItem("quarnel.editorCollapsed")).toBe("0");
    expect(setItem).toHaveBeenCalledTimes(2);
  });
});

describe("setters", () => {
  it("with no stored keys nothing is written at load", async () => {
    await loadWith({});
    expect(setItem).not.toHaveBeenCalled();
  });

  it("clamps the terminal font size before comparing, so 40 at 32 writes nothing", async () => {
    const s = await loadWith({ "quarnel.fontSize": "32" });
    s.setTerminalFontSize(40);
    expect(setItem).not.toHaveBeenCalled();
    s.setTerminalFontSize(12.6);
    expect(localStorage.getItem("quarnel.fontSize")).toBe("13");
    expect(s.getTerminalFontSize()).toBe(13);
  });

  it.each([
    [99, "20"],
    [10, "11"],
    [15.5, "16"],
  ])("setCmdFontSize(%d) stores %s", async (value, text) => {
    const s = await loadWith({});
    s.setCmdFontSize(value);
    expect(localStorage.getItem("quarnel.cmdFontSize")).toBe(text);
  });

  it("stores the editor font stack trimmed, and the default for blanks", async () => {
    const s = await loadWith({ "quarnel.editorFontFamily": "" });
    const { result, rerender } = renderHook(() => s.useEditorFontFamily());
    expect(result.current).toBe(s.defaultEditorFontFamily);
    s.setEditorFontFamily("  Arial, monospace \n");
    rerender();
    expect(result.current).toBe("Arial, monospace");
    s.setEditorFontFamily(" \u00a0\t ");
    expect(localStorage.getItem("quarnel.editorFontFamily")).toBe(
      "'JetBrains Mono', 'Cascadia Mono', Consolas, monospace",
    );
  });
});

describe("fontChoiceForStack", () => {
  it.each([
    ["'JetBrains Mono', 'Cascadia Mono', Consolas, monospace", "jetbrains"],
    ['"jetbrains mono","CASCADIA MONO",consolas,MONOSPACE', "jetbrains"],
    ["monospace", "monospace"],
    ["Consolas, 'Courier New', monospace", "consolas"],
    ["Arial", "custom"],
    ["", "custom"],
  ])("%j is %s", async (stack, key) => {
    const s = await loadWith({});
    expect(s.fontChoiceForStack(stack)).toBe(key);
  });
});
