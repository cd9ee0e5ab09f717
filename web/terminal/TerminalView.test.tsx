import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import type { ProfileSummary } from "../profiles/types";
import {
  setRightClickPasteTerminal,
  setSelectToCopyTerminal,
  setTerminalFontSize,
} from "../stores/settingsStore";
import type { Emulator } from "./emulator";
import { FakeTerm } from "./fakeTerm";
import { getTerminal } from "./terminalRegistry";
import { TerminalView } from "./TerminalView";
import { getShellCwd, onShellCwd, type ShellCwdDetail } from "../events/shellCwd";

// jsdom has no canvas: the emulator is a stand-in that records what the view does with it.
class FakeEmulator implements Emulator {
  term = new FakeTerm();
  size = 14;
  selected = false;
  inputListener: ((text: string) => void) | null = null;
  selectionListener: (() => void) | null = null;
  osc = new Map<number, (payload: string) => void>();
  disposed = false;
  fits = 0;
  constructor(container: HTMLElement) {
    const el = document.createElement("div");
    el.className = "xterm";
    container.appendChild(el);
  }
  onInput(l: (text: string) => void) {
    this.inputListener = l;
    return { dispose: () => (this.inputListener = null) };
  }
  onSelectionChange(l: () => void) {
    this.selectionListener = l;
    return { dispose: () => (this.selectionListener = null) };
  }
  onOsc(ident: number, handler: (payload: string) => void) {
    this.osc.set(ident, handler);
    return { dispose: () => void this.osc.delete(ident) };
  }
  hasSelection = () => this.selected;
  mouseReports = false;
  reportsMouse = () => this.mouseReports;
  fontSize = () => this.size;
  setFontSize(px: number) {
    this.size = px;
    this.term.cols = px * 6;
  }
  setTheme() {}
  fit() {
    this.fits += 1;
  }
  dispose() {
    this.disposed = true;
  }
}

const emulators: FakeEmulator[] = [];
vi.mock("./emulator", () => ({
  createEmulator: (container: HTMLElement) => {
    const e = new FakeEmulator(container);
    emulators.push(e);
    return e;
  },
}));

const profile: ProfileSummary = {
  id: "p1",
  name: "Box",
  host: "box.example.com",
  port: 22,
  username: "ann",
  authType: "password",
  hasSecret: true,
};

let host: FakeHost;
let clipboardText: string;
let clipboardWrites: string[];
let primaryText: string;
let primaryWrites: string[];
beforeEach(() => {
  emulators.length = 0;
  host = installFakeHost();
  for (const cmd of ["ssh_write", "ssh_resize", "ssh_disconnect"]) host.on(cmd, () => null);
  host.on("ssh_connect", () => "s1");
  clipboardText = "";
  clipboardWrites = [];
  host.on("clipboard.read_text", () => clipboardText);
  host.on("clipboard.write_text", (args) => {
    clipboardWrites.push(args.text as string);
    return null;
  });
  primaryText = "";
  primaryWrites = [];
  host.on("clipboard.read_primary_text", () => primaryText);
  host.on("clipboard.write_primary_text", (args) => {
    primaryWrites.push(args.text as string);
    return null;
  });
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  host.restore();
  vi.unstubAllGlobals();
  setRightClickPasteTerminal(false);
  setSelectToCopyTerminal(true);
  setTerminalFontSize(14);
});

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const callsOf = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const container = () => document.querySelector(".terminal-container")!;
const bytesOf = (args: Record<string, unknown>) => String.fromCharCode(...(args.data as number[]));

async function mount(props: Partial<Parameters<typeof TerminalView>[0]> = {}) {
  const view = render(<TerminalView tabId="tab-1" profile={profile} active {...props} />);
  await flush();
  return { view, emulator: emulators[0] };
}

describe("status strip", () => {
  it("shows the host while connecting and nothing once connected", async () => {
    let answer!: (id: string) => void;
    host.on("ssh_connect", () => new Promise<string>((r) => (answer = r)));
    await mount();
    expect(screen.getByText("Connecting box.example.com…")).toBeTruthy();
    await act(async () => answer("s1"));
    expect(document.querySelector(".terminal-status")).toBeNull();
  });

  it("shows the reconnecting text after a lost connection", async () => {
    await mount();
    act(() => host.emit("ssh-closed-s1", "lost"));
    expect(document.querySelector(".terminal-status")!.textContent).toBe(
      "Connection lost — reconnecting…",
    );
  });
});

describe("input and size", () => {
  it("sends typed text of a connected tab and reports one resize on a font-size change", async () => {
    const { emulator } = await mount();
    emulator.inputListener!("\x03");
    expect(callsOf("ssh_write")).toEqual([{ sessionId: "s1", data: [3] }]);
    const before = callsOf("ssh_resize").length;
    act(() => setTerminalFontSize(16));
    expect(callsOf("ssh_resize").slice(before)).toEqual([{ sessionId: "s1", cols: 96, rows: 24 }]);
  });

  it("disconnects, unregisters and disposes the emulator when the tab closes", async () => {
    const { view, emulator } = await mount();
    expect(getTerminal("tab-1")?.connected).toBe(true);
    view.unmount();
    expect(callsOf("ssh_disconnect")).toEqual([{ sessionId: "s1" }]);
    expect(getTerminal("tab-1")).toBeUndefined();
    expect(emulator.disposed).toBe(true);
    expect(emulator.inputListener).toBeNull();
  });

  it("takes the shell's OSC 7 reports as the session's directory until the tab closes", async () => {
    const seen: ShellCwdDetail[] = [];
    const stop = onShellCwd((d) => seen.push(d));
    const { view, emulator } = await mount();
    emulator.osc.get(7)!("file://box/srv/my%20data");
    emulator.osc.get(7)!("file://box/bad%zz");
    expect(seen).toEqual([{ sessionId: "s1", path: "/srv/my data" }]);
    expect(getShellCwd("s1")).toBe("/srv/my data");
    view.unmount();
    stop();
    expect(emulator.osc.size).toBe(0);
    expect(getShellCwd("s1")).toBeNull();
  });

  it("asks the window to resize when the tab becomes active, not when it goes away", async () => {
    const resizes = vi.fn();
    window.addEventListener("resize", resizes);
    const { view } = await mount({ active: false });
    expect(resizes).not.toHaveBeenCalled();
    view.rerender(<TerminalView tabId="tab-1" profile={profile} active />);
    expect(resizes).toHaveBeenCalledTimes(1);
    view.rerender(<TerminalView tabId="tab-1" profile={profile} active={false} />);
    expect(resizes).toHaveBeenCalledTimes(1);
    window.removeEventListener("resize", resizes);
  });
});

describe("clipboard and context menu", () => {
  it("opens the menu on right click, with Copy disabled without a selection", async () => {
    await mount();
    fireEvent.contextMenu(container(), { clientX: 3, clientY: 4 });
    const items = screen.getAllByRole("menuitem") as HTMLButtonElement[];
    expect(items.map((b) => [b.textContent, b.disabled])).toEqual([
      ["Copy", true],
      ["Paste", false],
      ["More Settings…", false],
    ]);
    const settings = vi.fn();
    window.addEventListener("quarnel:open-settings", settings);
    fireEvent.click(screen.getByText("More Settings…"));
    expect((settings.mock.calls[0][0] as CustomEvent).detail).toEqual({ tab: "general" });
    expect(screen.queryByRole("menu")).toBeNull();
    window.removeEventListener("quarnel:open-settings", settings);
  });

  it("gives the keyboard back to the terminal when the menu closes by an item or by Escape", async () => {
    const { emulator } = await mount();
    const focusedBefore = emulator.term.focused;
    fireEvent.contextMenu(container(), { clientX: 3, clientY: 4 });
    fireEvent.click(screen.getByText("Paste"));
    expect(emulator.term.focused).toBe(focusedBefore + 1);
    fireEvent.contextMenu(container(), { clientX: 3, clientY: 4 });
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(emulator.term.focused).toBe(focusedBefore + 2);
  });

  it("pastes at once on right click when right-click paste is on, as a bracketed paste", async () => {
    setRightClickPasteTerminal(true);
    clipboardText = "ls\n";
    const { emulator } = await mount();
    emulator.term.modes.bracketedPasteMode = true;
    fireEvent.contextMenu(container());
    await flush();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(callsOf("ssh_write").map(bytesOf)).toEqual(["\x1b[200~ls\n\x1b[201~"]);
  });

  it("takes the engine's paste into the emulator the menu's way, not the emulator's", async () => {
    clipboardText = "a\x1b[201~\nb\n";
    const { emulator } = await mount();
    emulator.term.modes.bracketedPasteMode = true;
    const inner = container().querySelector(".xterm")!;
    const reached = vi.fn();
    inner.addEventListener("paste", reached);
    expect(fireEvent.paste(inner)).toBe(false);
    await flush();
    expect(reached).not.toHaveBeenCalled();
    expect(callsOf("ssh_write").map(bytesOf)).toEqual(["\x1b[200~a[201~\nb\n\x1b[201~"]);
  });

  it("copies on select from the last selection when the current one is gone", async () => {
    const { emulator } = await mount();
    emulator.term.selection = "picked";
    emulator.selectionListener!();
    emulator.term.selection = "";
    fireEvent.mouseUp(container(), { button: 0 });
    fireEvent.mouseUp(container(), { button: 2 });
    await flush();
    expect(clipboardWrites).toEqual(["picked"]);
    act(() => setSelectToCopyTerminal(false));
    fireEvent.keyUp(container(), { key: "Shift" });
    await flush();
    expect(clipboardWrites).toEqual(["picked"]);
  });

  it("offers the selection as the primary selection and pastes it on a middle click", async () => {
    act(() => setSelectToCopyTerminal(false));
    const { emulator } = await mount();
    emulator.term.selection = "selected";
    emulator.selectionListener!();
    emulator.term.selection = "";
    emulator.selectionListener!(); // a cleared selection leaves the primary one as it was
    await flush();
    expect(primaryWrites).toEqual(["selected"]);

    primaryText = "pwd\nls\n";
    emulator.term.modes.bracketedPasteMode = true;
    const inner = container().querySelector(".xterm")!;
    fireEvent.mouseUp(inner, { button: 1 });
    // The engine's own paste of the primary selection, in the same task.
    expect(fireEvent.paste(inner)).toBe(false);
    await flush();
    expect(callsOf("clipboard.read_text")).toEqual([]);
    expect(callsOf("ssh_write").map(bytesOf)).toEqual(["\x1b[200~pwd\nls\n\x1b[201~"]);
    expect(clipboardWrites).toEqual([]);

    // While the program asks for mouse reports, the middle click is its own.
    emulator.mouseReports = true;
    fireEvent.mouseUp(inner, { button: 1 });
    await flush();
    expect(callsOf("clipboard.read_primary_text")).toHaveLength(1);
    fireEvent.mouseUp(inner, { button: 1, shiftKey: true });
    await flush();
    expect(callsOf("clipboard.read_primary_text")).toHaveLength(2);
  });
});
