import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { setLocale } from "../i18n";
import { MenuBar, type MenuBarProps } from "./MenuBar";

let host: FakeHost;
let maximized: boolean;
beforeEach(() => {
  host = installFakeHost();
  maximized = false;
  host.on("window.is_maximized", () => maximized);
  host.on("window.toggle_maximize", () => void (maximized = !maximized));
  host.on("window.minimize", () => null);
  host.on("window.close", () => null);
});
afterEach(() => {
  cleanup();
  host.restore();
  act(() => setLocale("en"));
  vi.restoreAllMocks();
});

function renderBar() {
  const props: MenuBarProps = {
    onNewConnection: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenAbout: vi.fn(),
    onOpenCommands: vi.fn(),
    onCheckUpdate: vi.fn(),
  };
  render(
    <div>
      <MenuBar {...props} />
      <div>below</div>
    </div>,
  );
  return props;
}

const openCaption = () => document.querySelector(".menu-button.open")?.textContent ?? null;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe("menus", () => {
  it("switches, closes on its own caption and on a press below the bar", () => {
    renderBar();
    fireEvent.click(screen.getByText("File"));
    expect(openCaption()).toBe("File");
    fireEvent.click(screen.getByText("Help"));
    expect(openCaption()).toBe("Help");
    fireEvent.mouseDown(screen.getByText("Quarnel-Shell"));
    expect(openCaption()).toBe("Help");
    fireEvent.click(screen.getByText("Help"));
    expect(openCaption()).toBeNull();
    fireEvent.click(screen.getByText("File"));
    fireEvent.mouseDown(screen.getByText("below"));
    expect(openCaption()).toBeNull();
  });

  it.each([
    ["File", "New Connection", "onNewConnection"],
    ["Help", "Linux Commands", "onOpenCommands"],
    ["Help", "Check for Updates", "onCheckUpdate"],
    ["Help", "About Quarnel-Shell", "onOpenAbout"],
  ] as const)("%s > %s closes the menu and runs %s", (menu, item, handler) => {
    const props = renderBar();
    fireEvent.click(screen.getByText(menu));
    fireEvent.click(screen.getByText(item));
    expect(props[handler]).toHaveBeenCalledTimes(1);
    expect(openCaption()).toBeNull();
  });

  it("File > Exit asks the host to close; the window itself stays", async () => {
    renderBar();
    fireEvent.click(screen.getByText("File"));
    fireEvent.click(screen.getByText("Exit"));
    await flush();
    expect(host.calls.map((c) => c.cmd)).toContain("window.close");
    expect(host.calls.map((c) => c.cmd)).not.toContain("window.destroy");
  });

  it("logs a failed close request", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    host.on("window.close", () => {
      throw "denied";
    });
    renderBar();
    fireEvent.click(screen.getByTitle("Close"));
    await flush();
    expect(error).toHaveBeenCalledWith("Could not request exit", "denied");
  });

  it("shows the menu texts in the current language", () => {
    renderBar();
    act(() => setLocale("zh"));
    expect(screen.getByText("文件")).toBeTruthy();
    expect(screen.getByText("帮助")).toBeTruthy();
    expect(screen.getByTitle("最小化")).toBeTruthy();
  });
});

describe("menus by keys", () => {
  /** The bar over a stand-in for the terminal, which has the focus and records the keys it gets. */
  function renderWithTerminal() {
    const props = renderBar();
    const container = document.createElement("div");
    container.className = "terminal-container";
    const terminal = document.createElement("textarea");
    terminal.setAttribute("aria-label", "terminal");
    const keys: string[] = [];
    terminal.addEventListener("keydown", (e) =>
      keys.push((e.ctrlKey ? "Ctrl+" : "") + (e.shiftKey ? "Shift+" : "") + e.key),
    );
    container.appendChild(terminal);
    document.body.appendChild(container);
    onTestFinished(() => container.remove());
    terminal.focus();
    return { props, terminal, keys };
  }
  const chord = { key: "F10", ctrlKey: true, shiftKey: true };
  const focusedName = () => {
    const el = document.activeElement!;
    return el.getAttribute("aria-label") ?? el.textContent;
  };
  const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });

  it.each<[string, string[], string | null, string]>([
    ["Ctrl+Shift+F10 opens File on its first item", [], "File", "New Connection"],
    ["Down steps to the next item, past the separator", ["ArrowDown"], "File", "Exit"],
    ["Down wraps round", ["ArrowDown", "ArrowDown"], "File", "New Connection"],
    ["Up wraps to the last item", ["ArrowUp"], "File", "Exit"],
    ["Right goes to Help", ["ArrowRight"], "Help", "Linux Commands"],
    ["Left from File goes round to Help", ["ArrowLeft", "End"], "Help", "About Quarnel-Shell"],
    ["Right and Left come back to File", ["ArrowRight", "ArrowLeft"], "File", "New Connection"],
    ["Escape closes onto the caption", ["ArrowRight", "Escape"], null, "Help"],
    ["a second Escape goes back to the terminal", ["Escape", "Escape"], null, "terminal"],
    ["so does Escape on Settings", ["Escape", "focus:Settings", "Escape"], null, "terminal"],
    ["F10 on the bar goes back to the terminal", ["ArrowDown", "F10"], null, "terminal"],
    ["so does the chord", ["ArrowRight", "chord"], null, "terminal"],
    [
      "Down on a caption opens its menu",
      ["Escape", "ArrowRight", "ArrowDown"],
      "Help",
      "Linux Commands",
    ],
  ])("%s", (_, keys, open, focused) => {
    const { terminal, keys: seen } = renderWithTerminal();
    fireEvent.keyDown(terminal, chord);
    for (const key of keys) {
      if (key.startsWith("focus:")) act(() => screen.getByText(key.slice(6)).focus());
      else if (key === "chord") fireEvent.keyDown(document.activeElement!, chord);
      else press(key);
    }
    expect(openCaption()).toBe(open);
    expect(focusedName()).toBe(focused);
    // The terminal never sees the chord (nor anything pressed in the bar).
    expect(seen).toEqual([]);
  });

  it("leaves F10 and every other key to the terminal; runs an item on Enter", () => {
    const { props, terminal, keys } = renderWithTerminal();
    const others = [
      { key: "Tab" },
      { key: "Escape" },
      { key: "c" },
      { key: "F6" },
      { key: "F9" },
      { key: "F10" },
      { key: "F10", shiftKey: true },
      { key: "F10", ctrlKey: true },
      { key: "F10", altKey: true },
    ];
    for (const init of others) fireEvent.keyDown(terminal, init);
    expect(keys).toEqual(["Tab", "Escape", "c", "F6", "F9", "F10", "Shift+F10", "Ctrl+F10", "F10"]);
    expect(openCaption()).toBeNull();
    expect(document.activeElement).toBe(terminal);
    fireEvent.keyDown(terminal, chord);
    press("ArrowRight");
    press("ArrowDown");
    fireEvent.click(document.activeElement!);
    expect(props.onCheckUpdate).toHaveBeenCalledTimes(1);
    expect(openCaption()).toBeNull();
  });

  it.each([
    ["F10", { key: "F10" }],
    ["Ctrl+Shift+F10", chord],
  ])("opens File by %s outside the terminal, and Escape goes back there", (_name, init) => {
    renderBar();
    const field = document.createElement("input");
    document.body.appendChild(field);
    onTestFinished(() => field.remove());
    field.focus();
    fireEvent.keyDown(field, init);
    expect(openCaption()).toBe("File");
    expect(focusedName()).toBe("New Connection");
    press("Escape");
    press("Escape");
    expect(document.activeElement).toBe(field);
  });

  it("says on the captions whether their menu is open, and File its keys", () => {
    renderBar();
    const file = screen.getByText("File");
    expect(file.getAttribute("aria-keyshortcuts")).toBe("F10 Control+Shift+F10");
    expect(screen.getByText("Help").hasAttribute("aria-keyshortcuts")).toBe(false);
    expect(file.getAttribute("aria-haspopup")).toBe("menu");
    expect(file.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(file);
    expect(file.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("menu").getAttribute("aria-label")).toBe("File");
  });

  it("closes a menu opened by keys when the focus leaves it, not one opened by the pointer", () => {
    const { terminal } = renderWithTerminal();
    fireEvent.keyDown(terminal, chord);
    act(() => screen.getByText("Settings").focus());
    expect(openCaption()).toBeNull();
    fireEvent.click(screen.getByText("File"));
    act(() => screen.getByText("Settings").focus());
    expect(openCaption()).toBe("File");
  });

  it("opens the other menu under the pointer while one is open", () => {
    renderBar();
    fireEvent.mouseEnter(screen.getByText("Help"));
    expect(openCaption()).toBeNull();
    fireEvent.click(screen.getByText("File"));
    fireEvent.mouseEnter(screen.getByText("Help"));
    expect(openCaption()).toBe("Help");
  });
});

describe("window buttons", () => {
  it("marks the bar as the drag region", () => {
    renderBar();
    expect(document.querySelector(".menu-bar")!.getAttribute("data-host-drag-region")).toBe("deep");
  });

  it("reads the maximised state at start and after each toggle", async () => {
    maximized = true;
    renderBar();
    await flush();
    expect(screen.getByTitle("Restore")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Restore"));
    await flush();
    expect(screen.getByTitle("Maximize")).toBeTruthy();
    expect(document.querySelector('[title="Maximize"] rect')!.getAttribute("width")).toBe("9");
  });

  it("ignores a failing host", async () => {
    host.on("window.is_maximized", () => {
      throw "gone";
    });
    host.on("window.minimize", () => {
      throw "gone";
    });
    renderBar();
    fireEvent.click(screen.getByTitle("Minimize"));
    fireEvent.click(screen.getByTitle("Maximize"));
    await flush();
    expect(screen.getByTitle("Maximize")).toBeTruthy();
  });
});
