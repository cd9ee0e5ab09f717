import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { SessionList } from "./SessionList";
import type { ProfileSummary } from "./types";

const alpha: ProfileSummary = {
  id: "a",
  name: "Alpha",
  host: "10.0.0.1",
  port: 22,
  username: "root",
  authType: "password",
  hasSecret: true,
};
const beta: ProfileSummary = { ...alpha, id: "b", name: "Beta", host: "beta.example.com" };

let host: FakeHost;
let now: number;
beforeEach(() => {
  host = installFakeHost();
  host.on("list_profiles", () => [alpha, beta]);
  now = 1_000_000;
  vi.spyOn(Date, "now").mockImplementation(() => now);
});
afterEach(() => {
  cleanup();
  host.restore();
  vi.restoreAllMocks();
});

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const callsOf = (cmd: string) => host.calls.filter((c) => c.cmd === cmd);

async function renderList(refreshKey?: number) {
  const onConnect = vi.fn();
  const view = render(<SessionList onConnect={onConnect} refreshKey={refreshKey} />);
  await screen.findByText("Alpha");
  return { onConnect, view };
}

const row = (name: string) => screen.getByText(name).closest("li")!;

function menuConnect(name: string) {
  fireEvent.contextMenu(row(name), { clientX: 5, clientY: 5 });
  fireEvent.click(screen.getByRole("menuitem", { name: "Connect" }));
}

describe("rows", () => {
  it("shows name and user@host:port, and the empty hint naming the button when there are none", async () => {
    await renderList();
    expect(screen.getByText("root@beta.example.com:22")).toBeTruthy();
    cleanup();
    host.on("list_profiles", () => []);
    render(<SessionList onConnect={() => {}} />);
    expect(await screen.findByText('No sessions yet. Click "+ New" to add one.')).toBeTruthy();
  });

  it("keeps the rows and shows the error when a reload fails; refreshKey reloads", async () => {
    const { onConnect, view } = await renderList(0);
    host.on("list_profiles", () => {
      throw "json error: expected value at line 1";
    });
    view.rerender(<SessionList onConnect={onConnect} refreshKey={1} />);
    expect(await screen.findByText("json error: expected value at line 1")).toBeTruthy();
    expect(screen.getByText("Alpha")).toBeTruthy();
    expect(callsOf("list_profiles")).toHaveLength(2);
  });
});

describe("by keys", () => {
  const tabStops = () => [...document.querySelectorAll(".session-list li[tabindex='0']")];
  const key = (k: string, init: object = {}) =>
    fireEvent.keyDown(document.activeElement!, { key: k, ...init });
  const focusedRow = () => document.activeElement?.querySelector(".profile-name")?.textContent;

  it("is one tab stop, the first row until another is selected; the arrows move focus and selection", async () => {
    await renderList();
    expect(tabStops()).toEqual([row("Alpha")]);
    act(() => row("Alpha").focus());
    const moves: [string, string][] = [
      ["ArrowDown", "Beta"],
      ["ArrowDown", "Beta"],
      ["Home", "Alpha"],
      ["End", "Beta"],
    ];
    for (const [k, name] of moves) {
      expect(key(k)).toBe(false);
      expect([k, focusedRow()]).toEqual([k, name]);
      expect(row(name).getAttribute("aria-selected")).toBe("true");
    }
    expect(tabStops()).toEqual([row("Beta")]);
    expect(row("Beta").className).toBe("selected");
  });

  it("connects on Enter through the double click's guard", async () => {
    const { onConnect } = await renderList();
    act(() => row("Alpha").focus());
    expect(key("Enter")).toBe(false);
    now += 500;
    fireEvent.doubleClick(row("Alpha"));
    key("Enter");
    expect(onConnect).toHaveBeenCalledTimes(1);
    now += 800;
    key("Enter");
    expect(onConnect.mock.calls.map((c) => c[0].id)).toEqual(["a", "a"]);
  });

  it.each([
    ["the context-menu key", "ContextMenu", false],
    ["Shift+F10", "F10", true],
  ])(
    "opens the row's menu on %s, Escape giving the row the focus back",
    async (_n, k, shiftKey) => {
      await renderList();
      act(() => row("Beta").focus());
      expect(key(k, { shiftKey })).toBe(false);
      expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Connect" }));
      key("ArrowDown");
      expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Edit" }));
      key("Escape");
      expect(screen.queryByRole("menu")).toBeNull();
      expect(focusedRow()).toBe("Beta");
    },
  );

  it("gives the row the focus back when the editor its menu's Edit opened closes", async () => {
    await renderList();
    act(() => row("Beta").focus());
    key("ContextMenu");
    fireEvent.click(screen.getByRole("menuitem", { name: "Edit" }));
    expect(screen.getByText("Edit Connection")).toBeTruthy();
    expect(document.activeElement?.tagName).toBe("INPUT");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(focusedRow()).toBe("Beta");
  });

  it("leaves F10 without Shift alone", async () => {
    await renderList();
    act(() => row("Beta").focus());
    expect(key("F10")).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("connect guard", () => {
  it("holds back the same profile within 800 ms, across double-click and the menu", async () => {
    const { onConnect } = await renderList();
    fireEvent.doubleClick(row("Alpha"));
    now += 799;
    fireEvent.doubleClick(row("Alpha"));
    menuConnect("Alpha");
    expect(onConnect).toHaveBeenCalledTimes(1);
    now += 1; // 800 ms after the first
    fireEvent.doubleClick(row("Alpha"));
    expect(onConnect).toHaveBeenCalledTimes(2);
  });

  it("lets two different profiles through at once", async () => {
    const { onConnect } = await renderList();
    fireEvent.doubleClick(row("Alpha"));
    menuConnect("Beta");
    expect(onConnect.mock.calls.map((c) => c[0].id)).toEqual(["a", "b"]);
  });

  it("does not move the window on a dropped request", async () => {
    const { onConnect } = await renderList();
    fireEvent.doubleClick(row("Alpha"));
    now += 500;
    fireEvent.doubleClick(row("Alpha")); // dropped: the window still starts at the first
    now += 300;
    fireEvent.doubleClick(row("Alpha"));
    expect(onConnect).toHaveBeenCalledTimes(2);
  });
});

describe("delete", () => {
  it("waits for the native confirmation and deletes only on OK, then reloads", async () => {
    host.on("delete_profile", () => null);
    let answer!: (ok: boolean) => void;
    const confirm = vi.fn(() => new Promise<boolean>((r) => (answer = r)));
    vi.stubGlobal("confirm", confirm);
    await renderList();
    fireEvent.contextMenu(row("Beta"), { clientX: 1, clientY: 1 });
    expect(row("Beta").className).toBe("selected");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(confirm).toHaveBeenCalledWith('Delete session "Beta"?');
    await flush();
    expect(callsOf("delete_profile")).toHaveLength(0);
    host.on("list_profiles", () => [alpha]);
    answer(true);
    await waitFor(() => expect(screen.queryByText("Beta")).toBeNull());
    expect(callsOf("delete_profile").map((c) => c.args)).toEqual([{ id: "b" }]);
    vi.unstubAllGlobals();
  });

  it("does nothing on Cancel and shows a failed deletion without reloading", async () => {
    host.on("delete_profile", () => {
      throw "keyring error: locked";
    });
    const confirm = vi.fn(async () => false);
    vi.stubGlobal("confirm", confirm);
    await renderList();
    fireEvent.contextMenu(row("Alpha"), { clientX: 1, clientY: 1 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    await flush();
    expect(callsOf("delete_profile")).toHaveLength(0);
    confirm.mockImplementation(async () => true);
    fireEvent.contextMenu(row("Alpha"), { clientX: 1, clientY: 1 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(await screen.findByText("keyring error: locked")).toBeTruthy();
    expect(callsOf("list_profiles")).toHaveLength(1);
    vi.unstubAllGlobals();
  });
});

describe("editor from the list", () => {
  it("opens Edit with the row's values, and a save clears the banner and reloads", async () => {
    let fail = true;
    host.on("list_profiles", () => {
      if (fail) throw "io error: busy";
      return [alpha, beta];
    });
    host.on("save_profile", (args) => ({ ...(args.input as object) }));
    render(<SessionList onConnect={() => {}} />);
    await screen.findByText("io error: busy");
    fail = false;
    fireEvent.click(screen.getByText("+ New"));
    expect(screen.getByText("New Connection")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("My Server"), { target: { value: "Gamma" } });
    fireEvent.click(screen.getByText("Save"));
    await screen.findByText("Alpha");
    expect(screen.queryByText("io error: busy")).toBeNull();
    expect(screen.queryByText("New Connection")).toBeNull();

    fireEvent.contextMenu(row("Beta"), { clientX: 1, clientY: 1 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Edit" }));
    expect(screen.getByText("Edit Connection")).toBeTruthy();
    expect((screen.getByPlaceholderText("My Server") as HTMLInputElement).value).toBe("Beta");
  });
});
