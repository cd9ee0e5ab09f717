import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { setLocale } from "../i18n";
import {
  getEditorFontSize,
  setAppTheme,
  setEditorCollapsed,
  setEditorFontSize,
  setEditorHeight,
  setEditorSubmit,
  setRightClickPastePrompt,
  setSelectToCopyPrompt,
} from "../stores/settingsStore";
import { FakeTerm } from "../terminal/fakeTerm";
import { TerminalSession } from "../terminal/terminalSession";
import { fakeEditors, type FakeEditors, type FakeMarkdownEditor } from "./fakeMarkdownEditor";
import { wrapForShell } from "../lib/wrapForShell";
import { PromptEditor, type PromptEditorProps } from "./PromptEditor";
import { getPromptEditor } from "./promptEditorRegistry";
import { clearPromptHistory, getPromptHistory } from "./promptHistoryStore";

let fakes: FakeEditors;
vi.mock("./vditorEditor", () => ({
  createVditorEditor: (...args: Parameters<FakeEditors["create"]>) => fakes.create(...args),
}));

let clipboardText: string;
let clipboardWrites: string[];
let clipboardHost: FakeHost;
beforeEach(() => {
  fakes = fakeEditors();
  clipboardText = "";
  clipboardWrites = [];
  clipboardHost = installFakeHost();
  clipboardHost.on("clipboard.read_text", () => clipboardText);
  clipboardHost.on("clipboard.write_text", (args) => {
    clipboardWrites.push(args.text as string);
    return null;
  });
});
afterEach(() => {
  cleanup();
  clipboardHost.restore();
  vi.unstubAllGlobals();
  act(() => {
    clearPromptHistory();
    setEditorCollapsed(false);
    setEditorSubmit(true);
    setEditorFontSize(16);
    setEditorHeight(120);
    setRightClickPastePrompt(false);
    setSelectToCopyPrompt(true);
    setAppTheme("dark");
    setLocale("en");
  });
});

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const panel = () => document.querySelector(".prompt-editor") as HTMLElement;
const lastEditor = (): FakeMarkdownEditor => fakes.made[fakes.made.length - 1]!;

async function mount(onSend: PromptEditorProps["onSend"] = () => {}, tabId = "tab-1") {
  const view = render(<PromptEditor tabId={tabId} onSend={onSend} />);
  await flush();
  return view;
}

function ctrlEnter(target: Element = lastEditor().host) {
  return fireEvent.keyDown(target, { key: "Enter", ctrlKey: true });
}

describe("creating the markdown editor", () => {
  it("starts in source mode with the app theme, the locale's language and placeholder", async () => {
    act(() => setLocale("zh"));
    act(() => setAppTheme("light"));
    await mount();
    expect(fakes.made).toHaveLength(1);
    expect(lastEditor().options).toMatchObject({
      mode: "sv",
      theme: "classic",
      lang: "zh_CN",
      value: "",
    });
    expect(lastEditor().options.placeholder).not.toBe("editor.placeholder");
    expect(lastEditor().host.className).toBe("editor-vditor");
  });

  it("follows a change of the app theme in the existing editor", async () => {
    await mount();
    expect(lastEditor().theme).toBe("dark");
    act(() => setAppTheme("light"));
    expect(lastEditor().theme).toBe("classic");
    expect(fakes.made).toHaveLength(1);
  });

  it("makes the editor again in a new language, with its text, mode and outline", async () => {
    await mount();
    fireEvent.click(screen.getByText("Source"));
    await flush();
    fireEvent.click(screen.getByText("Outline"));
    const before = lastEditor();
    before.value = "# Kept";
    act(() => setLocale("zh"));
    await flush();
    expect(before.destroyed).toBe(true);
    expect(lastEditor().options).toMatchObject({ mode: "ir", lang: "zh_CN", value: "# Kept" });
    expect(lastEditor().options.placeholder).toMatch(/^在这里撰写提示词/);
    expect(lastEditor().outline).toBe(true);
    expect(screen.getByText("大纲").className).toContain("active");
  });

  it("destroys an editor that is still loading when the component goes away", async () => {
    fakes.holdReady = true;
    const view = await mount();
    const pending = lastEditor();
    view.unmount();
    expect(pending.destroyed).toBe(true);
    pending.value = "late";
    act(() => fakes.ready(pending));
    expect(getPromptEditor("tab-1")).toBeUndefined();
  });
});

describe("sending", () => {
  const ESC = "\x1b";
  it.each([
    ["blank text", "  \n\t ", true, null],
    ["one line, Submit with Enter on", "ls -l", true, "ls -l\r"],
    ["one line, Submit with Enter off", "ls -l", false, "ls -l"],
    ["two lines, on", "cd /\nls", true, `${ESC}[200~cd /\nls${ESC}[201~\r`],
    ["two lines, off", "cd /\nls", false, `${ESC}[200~cd /\nls${ESC}[201~`],
    ["a carriage return alone is a line break", "a\rb", false, `${ESC}[200~a\nb${ESC}[201~`],
    // The draft is sent, then recorded as it stood.
    ["an end marker inside", "x\x1b[201~\nrm y", true, `${ESC}[200~x[201~\nrm y${ESC}[201~\r`],
  ])("%s", async (_name, text, submit, sent) => {
    act(() => setEditorSubmit(submit));
    // What the tab's terminal makes of the draft and the setting.
    const onSend = vi.fn(
      (draft: string, enter: boolean) => void wrapped.push(wrapForShell(draft, enter)),
    );
    const wrapped: string[] = [];
    await mount(onSend);
    for (const trigger of ["button", "ctrl+enter"]) {
      lastEditor().value = text;
      if (trigger === "button") fireEvent.click(screen.getByTitle("Ctrl+Enter"));
      else expect(ctrlEnter()).toBe(false); // default prevented
      if (sent === null) {
        expect(onSend).not.toHaveBeenCalled();
        expect(getPromptHistory()).toEqual([]);
        expect(lastEditor().value).toBe(text);
      } else {
        expect(wrapped.at(-1)).toBe(sent);
        expect(getPromptHistory()[0]!.text).toBe(text);
        expect(lastEditor().value).toBe("");
        expect(lastEditor().focused).toBeGreaterThan(0);
      }
    }
    expect(getPromptHistory().length).toBeLessThanOrEqual(1);
  });

  it("leaves Enter without Ctrl to the editor", async () => {
    const onSend = vi.fn();
    await mount(onSend);
    lastEditor().value = "ls";
    expect(fireEvent.keyDown(lastEditor().host, { key: "Enter" })).toBe(true);
    expect(onSend).not.toHaveBeenCalled();
  });

  // The markdown editor types a tab for it (in source mode the text
  // "undefined"); the focus is meant to move on instead.
  it.each([
    ["Tab", false],
    ["Shift+Tab", true],
  ])("keeps %s from the markdown editor and leaves it to the browser", async (_name, shiftKey) => {
    await mount();
    const input = document.createElement("textarea");
    lastEditor().host.appendChild(input);
    const editorSaw = vi.fn();
    input.addEventListener("keydown", editorSaw);
    expect(fireEvent.keyDown(input, { key: "Tab", shiftKey })).toBe(true); // not prevented
    expect(editorSaw).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "a" });
    expect(editorSaw).toHaveBeenCalledTimes(1);
  });

  it("does nothing before the editor is ready", async () => {
    fakes.holdReady = true;
    const onSend = vi.fn();
    await mount(onSend);
    lastEditor().value = "ls";
    ctrlEnter();
    expect(onSend).not.toHaveBeenCalled();
    act(() => fakes.ready(lastEditor()));
    ctrlEnter();
    expect(onSend).toHaveBeenCalledWith("ls", true);
  });

  describe("through a tab's terminal session", () => {
    let host: FakeHost;
    beforeEach(() => {
      host = installFakeHost();
      for (const cmd of ["ssh_write", "ssh_resize", "ssh_disconnect"]) host.on(cmd, () => null);
    });
    afterEach(() => host.restore());

    const session = (confirmLineByLine?: (lines: number) => Promise<boolean>) =>
      new TerminalSession({
        tabId: "tab-1",
        profileId: "p1",
        term: new FakeTerm(), // bracketed paste off, as at dash's prompt
        setStatus: () => {},
        message: (key) => key,
        confirmLineByLine,
      });
    const writes = () =>
      host.calls
        .filter((c) => c.cmd === "ssh_write")
        .map((c) => String.fromCharCode(...(c.args.data as number[])));

    const notice = () => screen.queryByRole("status")?.textContent ?? null;

    it("keeps the draft and says why while the tab connects, then sends it once connected", async () => {
      let connected!: (id: string) => void;
      host.on("ssh_connect", () => new Promise<string>((r) => (connected = r)));
      const s = session();
      s.start();
      await mount((text, submit) => s.handle.sendCode(text, submit));
      lastEditor().value = "uptime";
      ctrlEnter();
      await flush();
      expect(writes()).toEqual([]);
      expect(getPromptHistory()).toEqual([]);
      expect(lastEditor().value).toBe("uptime");
      expect(notice()).toBe("Session is not connected");
      act(() => setLocale("zh"));
      expect(notice()).toBe("会话未连接");
      connected("s1");
      await flush();
      ctrlEnter();
      await flush();
      expect(writes()).toEqual(["uptime\r"]);
      expect(lastEditor().value).toBe("");
      expect(notice()).toBeNull();
      s.dispose();
    });

    it("keeps the draft after the shell has ended, from the button too", async () => {
      host.on("ssh_connect", () => "s1");
      const s = session();
      s.start();
      await flush();
      await mount((text, submit) => s.handle.sendCode(text, submit));
      act(() => host.emit("ssh-closed-s1", "closed"));
      for (const send of [ctrlEnter, () => fireEvent.click(screen.getByTitle("Ctrl+Enter"))]) {
        lastEditor().value = "echo a\ntouch M";
        send();
        await flush();
        expect(lastEditor().value).toBe("echo a\ntouch M");
        expect(notice()).toBe("Session is not connected");
      }
      expect(writes()).toEqual([]);
      expect(getPromptHistory()).toEqual([]);
      s.dispose();
    });

    it("writes the wrapped text to a connected session", async () => {
      host.on("ssh_connect", () => "s1");
      const s = session();
      s.start();
      await flush();
      await mount((text, submit) => s.handle.sendCode(text, submit));
      lastEditor().value = "uptime";
      ctrlEnter();
      await flush();
      expect(writes()).toEqual(["uptime\r"]);
      s.dispose();
    });

    it("keeps the draft when the user says no to running each line as it arrives", async () => {
      host.on("ssh_connect", () => "s1");
      const answers = [false, true];
      const asked: number[] = [];
      const s = session((lines) => (asked.push(lines), Promise.resolve(answers.shift()!)));
      s.start();
      await flush();
      await mount((text, submit) => s.handle.sendCode(text, submit));
      lastEditor().value = "echo a\ntouch M";
      ctrlEnter();
      await flush();
      expect(writes()).toEqual([]);
      expect(getPromptHistory()).toEqual([]);
      expect(lastEditor().value).toBe("echo a\ntouch M");
      ctrlEnter();
      await flush();
      expect(asked).toEqual([2, 2]);
      expect(writes()).toEqual(["echo a\ntouch M\r"]);
      expect(getPromptHistory().map((e) => e.text)).toEqual(["echo a\ntouch M"]);
      expect(lastEditor().value).toBe("");
      s.dispose();
    });
  });
});

describe("history pop-up", () => {
  async function sendAll(...texts: string[]) {
    for (const text of texts) {
      lastEditor().value = text;
      ctrlEnter();
    }
  }
  const historyButton = () => screen.getByTitle("Previously sent prompts");

  it("shows the empty hint and a disabled Clear all before anything was sent", async () => {
    await mount();
    fireEvent.click(historyButton());
    expect(screen.getByText(/Nothing sent yet/)).toBeTruthy();
    expect((screen.getByText("Clear all") as HTMLButtonElement).disabled).toBe(true);
  });

  it("restores an entry in place of the editor's text and closes", async () => {
    await mount();
    await sendAll("first", "second");
    lastEditor().value = "draft";
    fireEvent.click(historyButton());
    const texts = [...document.querySelectorAll(".editor-history-text")].map((e) => e.textContent);
    expect(texts).toEqual(["second", "first"]);
    fireEvent.click(screen.getByText("first"));
    expect(lastEditor().value).toBe("first");
    expect(document.querySelector(".editor-history-pop")).toBeNull();
  });

  it("deletes one entry without restoring it, and clears all at once", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      await mount();
      vi.setSystemTime(1_000);
      await sendAll("a");
      vi.setSystemTime(2_000);
      await sendAll("b");
    } finally {
      vi.useRealTimers();
    }
    fireEvent.click(historyButton());
    fireEvent.click(screen.getAllByTitle("Delete")[0]!);
    expect(getPromptHistory().map((e) => e.text)).toEqual(["a"]);
    expect(lastEditor().value).toBe("");
    expect(document.querySelector(".editor-history-pop")).not.toBeNull();
    fireEvent.click(screen.getByText("Clear all"));
    expect(getPromptHistory()).toEqual([]);
  });

  describe("by keys", () => {
    async function openWith(...texts: string[]) {
      vi.useFakeTimers({ toFake: ["Date"] });
      try {
        await mount();
        for (const [i, text] of texts.entries()) {
          vi.setSystemTime(1_000 * (i + 1));
          await sendAll(text);
        }
      } finally {
        vi.useRealTimers();
      }
      fireEvent.click(historyButton());
    }
    const focusedText = () =>
      document.activeElement?.querySelector(".editor-history-text")?.textContent ?? null;
    const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });

    it("gives the newest entry the focus, one tab stop, the arrows, Home and End moving it", async () => {
      await openWith("a", "b", "c");
      expect(focusedText()).toBe("c");
      const moves: [string, string][] = [
        ["ArrowDown", "b"],
        ["ArrowDown", "a"],
        ["ArrowDown", "a"],
        ["Home", "c"],
        ["ArrowUp", "c"],
        ["End", "a"],
        ["ArrowUp", "b"],
      ];
      for (const [k, text] of moves) {
        expect(key(k)).toBe(false);
        expect([k, focusedText()]).toEqual([k, text]);
        expect(document.querySelectorAll(".editor-history-pop [tabindex='0']")).toHaveLength(1);
      }
    });

    it("restores the focused entry on Enter, which types nothing into the editor", async () => {
      await openWith("a", "b");
      lastEditor().value = "draft";
      const focusedBefore = lastEditor().focused;
      key("ArrowDown");
      expect(key("Enter")).toBe(false);
      expect(lastEditor().value).toBe("a");
      expect(lastEditor().focused).toBeGreaterThan(focusedBefore);
      expect(document.querySelector(".editor-history-pop")).toBeNull();
    });

    it("removes the focused entry on Delete, the focus staying in the pop-up", async () => {
      await openWith("a", "b", "c");
      key("ArrowDown");
      key("Delete");
      expect(getPromptHistory().map((e) => e.text)).toEqual(["c", "a"]);
      expect(focusedText()).toBe("a");
      key("Delete");
      key("Delete");
      expect(getPromptHistory()).toEqual([]);
      expect(document.activeElement).toBe(document.querySelector(".editor-history-pop"));
    });

    it("closes on Escape in the panel and gives the editor the focus", async () => {
      for (const from of ["entry", "editor"]) {
        await openWith("a");
        const focusedBefore = lastEditor().focused;
        fireEvent.keyDown(from === "entry" ? document.activeElement! : lastEditor().host, {
          key: "Escape",
        });
        expect([from, document.querySelector(".editor-history-pop")]).toEqual([from, null]);
        expect(lastEditor().focused).toBeGreaterThan(focusedBefore);
        cleanup();
        act(() => clearPromptHistory());
      }
    });
  });

  it("closes on a mouse-down outside the panel, not inside it", async () => {
    await mount();
    fireEvent.click(historyButton());
    fireEvent.mouseDown(lastEditor().host);
    expect(document.querySelector(".editor-history-pop")).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(document.querySelector(".editor-history-pop")).toBeNull();
  });
});

describe("font size by Ctrl+wheel", () => {
  it.each([
    [32, -1, 32],
    [8, 1, 8],
    [16, -120, 17],
    [16, 120, 15],
    [16, 0, 15],
  ])(
    "at %i with delta %i gives %i, and the terminal area never sees it",
    async (start, deltaY, after) => {
      act(() => setEditorFontSize(start));
      const outer = vi.fn();
      const view = await mount();
      view.container.addEventListener("wheel", outer);
      expect(fireEvent.wheel(lastEditor().host, { deltaY, ctrlKey: true })).toBe(false);
      expect(getEditorFontSize()).toBe(after);
      expect(outer).not.toHaveBeenCalled();
      expect((lastEditor().host as HTMLElement).style.fontSize).toBe(`${after}px`);
    },
  );

  it("leaves a wheel without Ctrl alone", async () => {
    const outer = vi.fn();
    const view = await mount();
    view.container.addEventListener("wheel", outer);
    expect(fireEvent.wheel(lastEditor().host, { deltaY: -1 })).toBe(true);
    expect(getEditorFontSize()).toBe(16);
    expect(outer).toHaveBeenCalledTimes(1);
  });
});

describe("panel size", () => {
  it("restores a maximised panel on Escape; Escape does nothing otherwise", async () => {
    await mount();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(panel().className).toBe("prompt-editor");
    fireEvent.click(screen.getByTitle("Maximize panel (Esc to restore)"));
    expect(panel().className).toBe("prompt-editor maximized");
    expect(document.querySelector(".editor-resizer")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(panel().className).toBe("prompt-editor");
    expect(screen.getByTitle("Maximize panel (Esc to restore)").textContent).toBe("🗖");
  });

  it("grows when the resizer is dragged up", async () => {
    await mount();
    const resizer = document.querySelector(".editor-resizer")!;
    fireEvent.mouseDown(resizer, { clientY: 500 });
    expect(resizer.className).toBe("editor-resizer dragging");
    fireEvent.mouseMove(document, { clientY: 450 });
    expect(panel().style.height).toBe("170px");
    fireEvent.mouseUp(document);
    fireEvent.mouseMove(document, { clientY: 300 });
    expect(panel().style.height).toBe("170px");
  });

  it("collapses every tab's editor at once, and each comes back with its own text", async () => {
    render(
      <>
        <PromptEditor tabId="tab-a" onSend={() => {}} />
        <PromptEditor tabId="tab-b" onSend={() => {}} />
      </>,
    );
    await flush();
    const [a, b] = fakes.made;
    a!.value = "text of a";
    b!.value = "text of b";
    fireEvent.click(screen.getAllByTitle("Collapse prompt editor")[0]!);
    expect(screen.getAllByTitle("Expand prompt editor")).toHaveLength(2);
    expect(a!.destroyed && b!.destroyed).toBe(true);
    getPromptEditor("tab-a")!.insert("ignored while collapsed");
    fireEvent.click(screen.getAllByTitle("Expand prompt editor")[1]!);
    await flush();
    expect(
      fakes.made
        .slice(2)
        .map((e) => e.options.value)
        .sort(),
    ).toEqual(["text of a", "text of b"]);
  });

  it("creates the editor of a panel that starts collapsed when it is first expanded", async () => {
    act(() => setEditorCollapsed(true));
    await mount();
    expect(fakes.made).toHaveLength(0);
    fireEvent.click(screen.getByTitle("Expand prompt editor"));
    await flush();
    expect(fakes.made).toHaveLength(1);
    act(() => setEditorFontSize(20));
    fireEvent.wheel(lastEditor().host, { deltaY: -1, ctrlKey: true });
    expect(getEditorFontSize()).toBe(21);
  });
});

describe("modes", () => {
  it("switches to instant rendering with the text carried over and the outline off", async () => {
    await mount();
    const outline = screen.getByText("Outline") as HTMLButtonElement;
    expect(outline.disabled).toBe(true);
    lastEditor().value = "# Title\ntext";
    fireEvent.click(screen.getByText("Source"));
    await flush();
    expect(fakes.made[0]!.destroyed).toBe(true);
    expect(lastEditor().options).toMatchObject({ mode: "ir", value: "# Title\ntext" });
    expect(outline.disabled).toBe(false);
    fireEvent.click(outline);
    expect(lastEditor().outline).toBe(true);
    expect(outline.className).toContain("active");
    fireEvent.click(screen.getByText("Source"));
    await flush();
    expect(lastEditor().options).toMatchObject({ mode: "sv", value: "# Title\ntext" });
    expect(screen.getByText("Outline").className).not.toContain("active");
  });
});

describe("registry, clipboard and menu", () => {
  it("inserts through the registry at the caret of the current editor, until unmounted", async () => {
    const view = await mount(undefined, "tab-7");
    lastEditor().value = "ab";
    getPromptEditor("tab-7")!.insert("XY");
    expect(lastEditor().value).toBe("abXY");
    expect(lastEditor().focused).toBe(1);
    view.unmount();
    expect(getPromptEditor("tab-7")).toBeUndefined();
  });

  it("opens the menu on right click, Copy disabled without a selection; More Settings asks for General", async () => {
    await mount();
    const opened = vi.fn();
    window.addEventListener("quarnel:open-settings", opened);
    expect(fireEvent.contextMenu(lastEditor().host, { clientX: 10, clientY: 20 })).toBe(false);
    expect((screen.getByText("Copy") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText("More Settings…"));
    expect((opened.mock.calls[0]![0] as CustomEvent).detail).toEqual({ tab: "general" });
    window.removeEventListener("quarnel:open-settings", opened);
  });

  it("pastes at the caret from the menu, and at once on right click when that is on", async () => {
    await mount();
    lastEditor().value = "x";
    clipboardText = "1";
    fireEvent.contextMenu(lastEditor().host);
    fireEvent.click(screen.getByText("Paste"));
    await flush();
    expect(lastEditor().value).toBe("x1");
    act(() => setRightClickPastePrompt(true));
    clipboardText = "2";
    fireEvent.contextMenu(lastEditor().host);
    await flush();
    expect(lastEditor().value).toBe("x12");
    expect(screen.queryByText("Paste")).toBeNull();
  });

  it("copies a selection made inside the panel on mouse-up, not one outside it", async () => {
    const view = await mount();
    const inside = document.createElement("span");
    inside.textContent = "selected words";
    lastEditor().host.appendChild(inside);
    const outside = document.createElement("span");
    outside.textContent = "elsewhere";
    view.container.appendChild(outside);
    const select = (node: Node) => window.getSelection()!.selectAllChildren(node);
    select(outside);
    fireEvent.mouseUp(lastEditor().host, { button: 0 });
    select(inside);
    fireEvent.mouseUp(lastEditor().host, { button: 2 });
    fireEvent.keyUp(lastEditor().host, { key: "Shift" });
    await flush();
    expect(clipboardWrites).toEqual(["selected words"]);
    act(() => setSelectToCopyPrompt(false));
    fireEvent.mouseUp(lastEditor().host, { button: 0 });
    await flush();
    expect(clipboardWrites).toEqual(["selected words"]);
  });
});
