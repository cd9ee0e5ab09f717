import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import App from "./App";
import { requestOpenSettings } from "../events/openSettings";
import { getTerminalFontSize, setAppTheme, setTerminalFontSize } from "../stores/settingsStore";
import type { AiPanelProps } from "../ai/AiPanel";
import type { CommandsDialogProps } from "../ai/CommandsDialog";
import type { LoginDialogProps } from "../profiles/LoginDialog";
import type { SessionListProps } from "../profiles/SessionList";
import type { SettingsDialogProps } from "../settings/SettingsDialog";
import type { TerminalViewProps } from "../terminal/TerminalView";
import { SettingsDialog } from "../settings/SettingsDialog";
import { AboutDialog } from "../update/AboutDialog";
import type { AppSlots, TerminalHandleView } from "./slots";
import type { ProfileSummary } from "./types";

const profile = (over: Partial<ProfileSummary> = {}): ProfileSummary => ({
  id: "p1",
  name: "web",
  host: "10.0.0.1",
  port: 22,
  username: "root",
  authType: "privateKey",
  hasSecret: false,
  ...over,
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on("window.is_maximized", () => false);
});
afterEach(() => {
  cleanup();
  host.restore();
  localStorage.clear();
  vi.restoreAllMocks();
});

/** Slots that record what App hands them; terminals answer from `handles`. */
function fakeSlots(handles: Record<string, TerminalHandleView> = {}) {
  const terminalListeners = new Set<() => void>();
  const seen = {
    /** Tells App's listeners that a handle has changed. */
    announce: () => act(() => terminalListeners.forEach((l) => l())),
    sessionList: null as SessionListProps | null,
    login: null as LoginDialogProps | null,
    settings: [] as SettingsDialogProps[],
    views: [] as TerminalViewProps[],
    inserted: [] as string[],
    focused: [] as string[],
  };
  const slots: AppSlots = {
    SessionList: (p) => {
      seen.sessionList = p;
      return null;
    },
    LoginDialog: (p) => {
      seen.login = p;
      return <div data-testid="login" />;
    },
    SettingsDialog: (p) => {
      seen.settings.push(p);
      return <div data-testid="settings" />;
    },
    TerminalView: (p) => {
      seen.views.push(p);
      return <div data-testid={`view-${p.tabId}`} data-active={p.active} />;
    },
    terminals: {
      getTerminal: (id) => handles[id],
      onTerminalsChanged: (listener) => {
        terminalListeners.add(listener);
        return () => void terminalListeners.delete(listener);
      },
      getPromptEditor: () => ({ insert: (text) => seen.inserted.push(text) }),
      focusTerminal: (id) => void seen.focused.push(id),
    },
  };
  return { slots, seen };
}

const tabs = () => screen.queryAllByRole("tab");
const connect = (seen: ReturnType<typeof fakeSlots>["seen"], p: ProfileSummary) =>
  act(() => seen.sessionList!.onConnect(p));

describe("tabs", () => {
  it("opens a tab per connect, titled with the profile name, and activates it", () => {
    const { slots, seen } = fakeSlots();
    render(<App slots={slots} />);
    expect(screen.getByText("Double-click a session on the left to connect")).toBeTruthy();
    connect(seen, profile({ name: "alpha" }));
    connect(seen, profile({ name: "alpha" }));
    expect(tabs().map((t) => t.textContent)).toEqual(["alpha×", "alpha×"]);
    expect(tabs()[1].className).toBe("tab active");
    fireEvent.click(tabs()[0]);
    expect(tabs()[0].className).toBe("tab active");
    const last = seen.views.slice(-2);
    expect(last.map((v) => v.active)).toEqual([true, false]);
    expect(last[0].tabId).not.toBe(last[1].tabId);
  });

  it("closes a tab that is not connected at once and activates the last tab", () => {
    const { slots, seen } = fakeSlots();
    render(<App slots={slots} />);
    for (const name of ["a", "b", "c"]) connect(seen, profile({ name }));
    fireEvent.click(tabs()[1]);
    fireEvent.click(within(tabs()[1]).getByText("×"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(tabs().map((t) => t.textContent)).toEqual(["a×", "c×"]);
    expect(tabs()[1].className).toBe("tab active");
  });

  it("asks before closing a connected tab: Cancel focused, Escape cancels, backdrop does nothing", () => {
    const handles: Record<string, TerminalHandleView> = {};
    const { slots, seen } = fakeSlots(handles);
    render(<App slots={slots} />);
    connect(seen, profile({ name: "db" }));
    const tabId = seen.views.at(-1)!.tabId;
    handles[tabId] = {
      sessionId: "s",
      connected: true,
      sendCode: () => true,
      getSelection: () => "",
    };

    fireEvent.click(screen.getByText("×"));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByText("Close terminal?").id).toBe("close-tab-title");
    expect(dialog.getAttribute("aria-describedby")).toBe("close-tab-message");
    expect(document.getElementById("close-tab-message")!.textContent).toBe(
      'Terminal "db" is still connected. Closing it will disconnect the session and may interrupt running tasks. Close it anyway?',
    );
    expect(document.activeElement).toBe(within(dialog).getByText("Cancel"));

    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(tabs()).toHaveLength(1);

    fireEvent.click(screen.getByText("×"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByText("Close"));
    expect(tabs()).toHaveLength(0);
    expect(screen.getByText("Double-click a session on the left to connect")).toBeTruthy();
  });
});

describe("connecting", () => {
  it.each([
    ["a key-file profile with a user name", profile(), false],
    [
      "a password profile with a stored secret",
      profile({ authType: "password", hasSecret: true }),
      false,
    ],
    ["a password profile without a secret", profile({ authType: "password" }), true],
    ["a profile with a blank user name", profile({ username: " \u3000" }), true],
  ])("%s needs the login dialog: %s", (_, p, asks) => {
    const { slots, seen } = fakeSlots();
    render(<App slots={slots} />);
    connect(seen, p);
    expect(screen.queryByTestId("login") !== null).toBe(asks);
    expect(tabs()).toHaveLength(asks ? 0 : 1);
  });

  it("opens the tab with what the login dialog collected", () => {
    const { slots, seen } = fakeSlots();
    render(<App slots={slots} />);
    connect(seen, profile({ authType: "password" }));
    act(() => seen.login!.onSubmit({ password: "pw" }));
    expect(screen.queryByTestId("login")).toBeNull();
    expect(seen.views.at(-1)!.login).toEqual({ password: "pw" });
  });
});

describe("handing text to the active terminal", () => {
  /** The props App last handed the AI sidebar and the Linux Commands dialog. */
  function recordSenders(slots: AppSlots) {
    let ai: AiPanelProps | null = null;
    let dialog: CommandsDialogProps | null = null;
    slots.AiPanel = (p) => {
      ai = p;
      return null;
    };
    slots.CommandsDialog = (p) => {
      dialog = p;
      return null;
    };
    return { sidebar: () => ai!, commands: () => dialog! };
  }
  const openCommands = () => {
    fireEvent.click(screen.getByText("Help"));
    fireEvent.click(screen.getByText("Linux Commands"));
  };

  it("wraps text for the connected active terminal and reads its selection", () => {
    const sent: string[] = [];
    const handles: Record<string, TerminalHandleView> = {};
    const { slots, seen } = fakeSlots(handles);
    const { sidebar } = recordSenders(slots);
    render(<App slots={slots} />);
    act(() => sidebar().onSendToTerminal("ls"));
    expect(sidebar().getTerminalSelection()).toBe("");
    connect(seen, profile());
    const tabId = seen.views.at(-1)!.tabId;
    handles[tabId] = {
      sessionId: "s",
      connected: false,
      sendCode: (t, submit) => sent.push(`[${t}|${submit}]`) > 0,
      getSelection: () => "picked",
    };
    expect(sidebar().onSendToTerminal("ls")).toBe(false);
    expect(sent).toEqual([]);
    handles[tabId].connected = true;
    expect(sidebar().onSendToTerminal("ls\n")).toBe(true);
    expect(sent).toEqual(["[ls\n|false]"]);
    expect(sidebar().getTerminalSelection()).toBe("picked");
  });

  it("the Linux Commands dialog's Send follows a tab that connects and drops while it is open", () => {
    const handles: Record<string, TerminalHandleView> = {};
    const { slots, seen } = fakeSlots(handles);
    const { commands } = recordSenders(slots);
    render(<App slots={slots} />);
    connect(seen, profile());
    const tabId = seen.views.at(-1)!.tabId;
    const handle = {
      sessionId: null,
      connected: false,
      sendCode: () => true,
      getSelection: () => "",
    };
    handles[tabId] = handle;
    openCommands();
    expect(commands().canSend).toBe(false);

    Object.assign(handle, { sessionId: "s1", connected: true });
    seen.announce();
    expect(commands().canSend).toBe(true);
    expect(commands().onSend("ls")).toBe(true);

    handle.connected = false;
    seen.announce();
    expect(commands().canSend).toBe(false);
    expect(commands().onSend("ls")).toBe(false);
  });

  it("gives the keyboard to the terminal after a send: from the sidebar at once, from the dialog as it closes", () => {
    const handles: Record<string, TerminalHandleView> = {};
    const { slots, seen } = fakeSlots(handles);
    const { sidebar, commands } = recordSenders(slots);
    render(<App slots={slots} />);
    connect(seen, profile());
    const tabId = seen.views.at(-1)!.tabId;
    handles[tabId] = {
      sessionId: "s1",
      connected: true,
      sendCode: () => true,
      getSelection: () => "",
    };
    seen.announce();
    act(() => void sidebar().onSendToTerminal("ls"));
    expect(seen.focused).toEqual([tabId]);
    openCommands();
    act(() => void commands().onSend("tar -xf a.tar"));
    expect(seen.focused).toEqual([tabId]); // not behind the open dialog
    act(() => commands().onClose());
    expect(seen.focused).toEqual([tabId, tabId]);
    // Closed without a send, the dialog gives the focus back as any dialog does.
    openCommands();
    act(() => commands().onClose());
    expect(seen.focused).toEqual([tabId, tabId]);
  });

  it("after the terminal's question, gives the keyboard to the terminal whichever the answer", async () => {
    const handles: Record<string, TerminalHandleView> = {};
    const { slots, seen } = fakeSlots(handles);
    const { sidebar, commands } = recordSenders(slots);
    render(<App slots={slots} />);
    connect(seen, profile());
    const tabId = seen.views.at(-1)!.tabId;
    const answers: ((sent: boolean) => void)[] = [];
    handles[tabId] = {
      sessionId: "s1",
      connected: true,
      sendCode: () => new Promise<boolean>((r) => answers.push(r)),
      getSelection: () => "",
    };
    seen.announce();
    for (const answer of [false, true]) {
      const result = sidebar().onSendToTerminal("a\nb");
      expect(seen.focused).toEqual([]); // the question has it
      answers.shift()!(answer);
      expect(await result).toBe(answer);
      expect(seen.focused).toEqual([tabId]);
      seen.focused.length = 0;
    }
    // From the Linux Commands dialog, which keeps it while open.
    openCommands();
    const declined = commands().onSend("a\nb");
    answers.shift()!(false);
    expect(await declined).toBe(false);
    act(() => commands().onClose());
    expect(seen.focused).toEqual([]);
    openCommands();
    const sent = commands().onSend("a\nb");
    answers.shift()!(true);
    expect(await sent).toBe(true);
    expect(seen.focused).toEqual([]);
    act(() => commands().onClose());
    expect(seen.focused).toEqual([tabId]);
  });
});

describe("dialog focus", () => {
  it("gives the focus to the active terminal when what opened a dialog is gone, else back to it", () => {
    const { slots, seen } = fakeSlots();
    slots.AboutDialog = AboutDialog;
    render(<App slots={slots} />);
    connect(seen, profile({ name: "db" }));
    const tabId = seen.views.at(-1)!.tabId;
    // Help > About: the menu item that had the focus closes with its menu.
    fireEvent.click(screen.getByText("Help"));
    const item = screen.getByText("About Quarnel-Shell");
    item.focus();
    fireEvent.click(item);
    expect(document.activeElement!.textContent).toBe("Check for Updates");
    fireEvent.click(screen.getByText("Close"));
    expect(seen.focused).toEqual([tabId]);
  });

  it("gives the focus back to what opened a dialog when it is still there", () => {
    const { slots, seen } = fakeSlots();
    slots.SettingsDialog = SettingsDialog;
    render(<App slots={slots} />);
    connect(seen, profile({ name: "db" }));
    const caption = screen.getByRole("button", { name: "Settings" });
    caption.focus();
    fireEvent.click(caption);
    expect(document.activeElement!.tagName).toBe("SELECT");
    fireEvent.click(screen.getByText("Cancel"));
    expect(document.activeElement).toBe(caption);
    expect(seen.focused).toEqual([]);
  });
});

describe("layout", () => {
  it("loads the stored widths clamped and writes both back after the first render", () => {
    localStorage.setItem("quarnel.leftWidth", "1000");
    render(<App slots={{}} />);
    const left = document.querySelector<HTMLElement>(".sidebar-left")!;
    const right = document.querySelector<HTMLElement>(".sidebar-right")!;
    expect(left.style.width).toBe("480px");
    expect(right.style.width).toBe("340px");
    expect(localStorage.getItem("quarnel.leftWidth")).toBe("480");
    expect(localStorage.getItem("quarnel.rightWidth")).toBe("340");
  });

  it("drags the left resizer within its bounds and stores the width", () => {
    render(<App slots={{}} />);
    const resizer = document.querySelector(".resizer")!;
    fireEvent.mouseDown(resizer, { clientX: 300 });
    expect(resizer.className).toBe("resizer dragging");
    fireEvent.mouseMove(document, { clientX: 350 });
    expect(localStorage.getItem("quarnel.leftWidth")).toBe("330");
    fireEvent.mouseMove(document, { clientX: 2000 });
    expect(localStorage.getItem("quarnel.leftWidth")).toBe("480");
    fireEvent.mouseUp(document);
    fireEvent.mouseMove(document, { clientX: 0 });
    expect(localStorage.getItem("quarnel.leftWidth")).toBe("480");
  });

  it.each([
    // section column height, pointer y -> stored split
    [600, -500, "0.2"], // r = 0.2, above the 0.15 floor
    [600, 5000, "0.8"], // 1 - r
    [2000, -500, "0.15"], // r = 0.06, the store's floor wins
    [2000, 5000, "0.85"],
    [1000, 500, "0.5"],
  ])("drags the splitter in a %d px column to y %d -> %s", (height, y, stored) => {
    render(<App slots={{}} />);
    const column = document.querySelector(".sidebar-sections")!;
    vi.spyOn(column, "getBoundingClientRect").mockReturnValue({ top: 0, height } as DOMRect);
    const splitter = document.querySelector(".sidebar-splitter")!;
    fireEvent.mouseDown(splitter, { clientY: 10 });
    expect(splitter.className).toBe("sidebar-splitter dragging");
    fireEvent.mouseMove(document, { clientY: y });
    fireEvent.mouseUp(document);
    expect(Number(localStorage.getItem("quarnel.sidebarSplit"))).toBeCloseTo(Number(stored), 10);
    expect(splitter.className).toBe("sidebar-splitter");
  });

  it("collapses the right sidebar from its panel and opens it from the strip", () => {
    let collapse: (() => void) | null = null;
    render(
      <App
        slots={{
          AiPanel: (p) => {
            collapse = p.onCollapse;
            return null;
          },
        }}
      />,
    );
    act(() => collapse!());
    const strip = document.querySelector(".sidebar-right.collapsed .sidebar-collapsed-strip")!;
    expect(strip.getAttribute("title")).toBe("Expand sidebar");
    expect(document.querySelectorAll(".resizer")).toHaveLength(1);
    fireEvent.click(strip);
    expect(document.querySelector(".sidebar-right.collapsed")).toBeNull();
  });

  it("collapses and opens the left sidebar, and stores the chosen tab", () => {
    render(<App slots={{}} />);
    fireEvent.click(screen.getByTitle("Collapse sidebar"));
    expect(document.querySelector(".sidebar-left.collapsed")).toBeTruthy();
    fireEvent.click(screen.getByTitle("SFTP"));
    expect(document.querySelector(".sidebar-left.collapsed")).toBeNull();
    expect(localStorage.getItem("quarnel.leftTab")).toBe("sftp");
    expect(screen.getByTitle("SFTP").className).toBe("sidebar-tab-btn active");
  });

  it("keeps a sidebar failure shown across tab switches until Retry", () => {
    let fail = true;
    const Broken = () => {
      if (fail) throw new Error("boom");
      return <div>sessions ok</div>;
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<App slots={{ SessionList: Broken, SftpPanel: () => <div>sftp ok</div> }} />);
    expect(screen.getByText("Error: boom").className).toBe("error-banner");
    fireEvent.click(screen.getByTitle("SFTP"));
    expect(screen.getByText("Error: boom")).toBeTruthy();
    fireEvent.click(screen.getByText("Retry"));
    expect(screen.getByText("sftp ok")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Sessions"));
    fail = false;
    expect(screen.getByText("Error: boom")).toBeTruthy();
    fireEvent.click(screen.getByText("Retry"));
    expect(screen.getByText("sessions ok")).toBeTruthy();
  });
});

describe("frame behaviour", () => {
  it("changes the terminal font size with Ctrl+wheel over the terminal area only", () => {
    setTerminalFontSize(14);
    render(<App slots={{}} />);
    const area = document.querySelector(".terminal-area")!;
    fireEvent.wheel(area, { deltaY: -1, ctrlKey: true });
    expect(getTerminalFontSize()).toBe(15);
    fireEvent.wheel(area, { deltaY: 0, ctrlKey: true });
    expect(getTerminalFontSize()).toBe(14);
    fireEvent.wheel(area, { deltaY: -1 });
    expect(getTerminalFontSize()).toBe(14);
    setTerminalFontSize(32);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const wheel = new WheelEvent("wheel", { deltaY: -5, ctrlKey: true, cancelable: true });
    area.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect(getTerminalFontSize()).toBe(32);
    expect(setItem).not.toHaveBeenCalled();
  });

  it("takes Ctrl+wheel before a terminal that stops it, and leaves the prompt editor its own", () => {
    setTerminalFontSize(14);
    const { slots, seen: app } = fakeSlots();
    slots.TerminalView = (p) => {
      app.views.push(p);
      return (
        <div className="terminal-view">
          <div className="xterm" />
          <div className="prompt-editor">
            <div className="editor-vditor" />
          </div>
        </div>
      );
    };
    render(<App slots={slots} />);
    connect(app, profile());
    // An emulator that scrolls its history with every wheel event and stops it.
    const xterm = document.querySelector(".xterm")!;
    const scrolled: WheelEvent[] = [];
    xterm.addEventListener("wheel", (e) => {
      scrolled.push(e as WheelEvent);
      e.stopPropagation();
    });
    fireEvent.wheel(xterm, { deltaY: -1, ctrlKey: true });
    fireEvent.wheel(xterm, { deltaY: -1, ctrlKey: true });
    expect(getTerminalFontSize()).toBe(16);
    expect(scrolled).toHaveLength(0); // the emulator never scrolled with them
    fireEvent.wheel(xterm, { deltaY: 1, ctrlKey: true });
    expect(getTerminalFontSize()).toBe(15);
    fireEvent.wheel(xterm, { deltaY: -1 });
    expect(scrolled).toHaveLength(1); // a plain wheel still scrolls the terminal
    fireEvent.wheel(document.querySelector(".editor-vditor")!, { deltaY: -1, ctrlKey: true });
    expect(getTerminalFontSize()).toBe(15);
  });

  it("opens Settings on the event's tab, and on General from the menu afterwards", () => {
    const { slots, seen } = fakeSlots();
    render(<App slots={slots} />);
    act(() => requestOpenSettings("editor"));
    expect(seen.settings.at(-1)!.initialTab).toBe("editor");
    act(() => seen.settings.at(-1)!.onClose());
    expect(screen.queryByTestId("settings")).toBeNull();
    fireEvent.click(screen.getByText("Settings"));
    expect(seen.settings.at(-1)!.initialTab).toBeUndefined();
  });

  it("follows the app theme on the document element", () => {
    render(<App slots={{}} />);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    act(() => setAppTheme("light"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    act(() => setAppTheme("dark"));
  });

  it("runs the update check once, 10 s after start, and offers only an update", async () => {
    vi.useFakeTimers();
    try {
      const check = vi.fn(async () => ({ kind: "update" as const, latestVersion: "9.9.9" }));
      const offers: string[] = [];
      render(
        <App
          slots={{
            checkUpdate: check,
            UpdateDialog: ({ info }) => {
              offers.push(info.latestVersion ?? "");
              return null;
            },
          }}
        />,
      );
      await act(async () => vi.advanceTimersByTimeAsync(9_999));
      expect(check).not.toHaveBeenCalled();
      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(check).toHaveBeenCalledWith(false);
      expect(offers.at(-1)).toBe("9.9.9");
    } finally {
      vi.useRealTimers();
    }
  });
});
