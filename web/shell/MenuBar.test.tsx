import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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
