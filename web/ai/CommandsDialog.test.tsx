import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getCmdFontSize, setCmdFontSize } from "../stores/settingsStore";
import { provideCommandDictionary, type CommandDictionary } from "./commandDictionary";
import { CommandsDialog } from "./CommandsDialog";

// Rendering in jsdom slows down a lot on a loaded machine; the default 5 s is too tight there.
vi.setConfig({ testTimeout: 20_000 });

const entry = (desc: string, ...cmds: string[]) => ({
  desc,
  examples: cmds.map((cmd, i) => ({ desc: `Example ${i + 1}`, cmd })),
});

const fixture: CommandDictionary = {
  tar: entry("Archiving utility. Often combined with gzip.", "tar cf a.tar b", "tar xf a.tar"),
  gtar: entry("GNU tape archiver.", "gtar --help"),
  Tarsnap: entry("Backups.", "tarsnap -c"),
  zip: entry("Package files, like tar.", "zip a.zip b"),
  ls: entry("List directory contents.", "ls -la"),
  pwd: entry("Print the working directory.", "pwd"),
};

let onClose: ReturnType<typeof vi.fn<() => void>>;
let onSend: ReturnType<typeof vi.fn<(text: string) => boolean>>;
beforeEach(() => {
  provideCommandDictionary(fixture);
  onClose = vi.fn();
  onSend = vi.fn(() => true);
});
afterEach(() => {
  cleanup();
  setCmdFontSize(14);
  localStorage.clear();
});

function open(canSend = true) {
  return render(<CommandsDialog onClose={onClose} onSend={onSend} canSend={canSend} />);
}

/**
 * A press on `down` released on `up`, as the browser reports it: the click
 * goes to the nearest element holding both.
 */
function pressAndRelease(down: Element, up: Element) {
  fireEvent.mouseDown(down);
  fireEvent.mouseUp(up);
  let both: Element | null = down;
  while (both && !both.contains(up)) both = both.parentElement;
  fireEvent.click(both!);
}

const search = () => screen.getByPlaceholderText("Search commands…") as HTMLInputElement;
const rowNames = () =>
  Array.from(document.querySelectorAll(".cmd-list .cmd-name")).map((n) => n.textContent);
const hint = () => document.querySelector(".cmd-list-hint")!.textContent;
const detail = () => document.querySelector(".cmd-detail-pane") as HTMLElement;
const type = (text: string) => fireEvent.change(search(), { target: { value: text } });
const select = (name: string) =>
  fireEvent.click(within(document.querySelector(".cmd-list") as HTMLElement).getByText(name));

describe("the command list", () => {
  it("opens on the list with every command, nothing selected and the search box focused", () => {
    open();
    expect(rowNames()).toEqual(["Tarsnap", "gtar", "ls", "pwd", "tar", "zip"]);
    expect(hint()).toBe("Type to narrow down — showing first 6 of 6");
    expect(within(detail()).getByText("Select a command on the left")).toBeTruthy();
    expect(document.activeElement).toBe(search());
    expect(document.querySelector(".cmd-desc")!.textContent).toBe("Backups.");
  });

  it("shows at most 200 rows of more matches", () => {
    const many = Object.fromEntries(
      Array.from({ length: 250 }, (_, i) => [`cmd${1000 + i}`, entry("X.", "x")]),
    );
    provideCommandDictionary(many);
    open();
    expect(rowNames()).toHaveLength(200);
    expect(hint()).toBe("Type to narrow down — showing first 200 of 250");
  });

  it.each([
    ["tar", ["tar", "gtar", "zip"]],
    ["TAR", ["tar", "gtar", "zip"]],
    [" ", ["Tarsnap", "gtar", "ls", "pwd", "tar", "zip"]],
  ])("lists the matches of %j in their groups", (query, names) => {
    open();
    type(query);
    expect(rowNames()).toEqual(names);
    expect(hint()).toBe(`Type to narrow down — showing first ${names.length} of ${names.length}`);
  });

  it("shows a selected command's examples and keeps it when nothing matches", () => {
    open();
    select("tar");
    expect(within(detail()).getByText("Archiving utility. Often combined with gzip.")).toBeTruthy();
    expect(screen.getAllByLabelText("code").map((c) => (c as HTMLTextAreaElement).value)).toEqual([
      "tar cf a.tar b",
      "tar xf a.tar",
    ]);
    type("qqq");
    expect(hint()).toBe("No matching commands");
    expect(rowNames()).toEqual([]);
    expect(within(detail()).getByText("tar")).toBeTruthy();
    type("");
    expect(document.querySelector(".cmd-list .selected .cmd-name")!.textContent).toBe("tar");
  });

  it("shows the second command's examples in every block after a second selection", () => {
    open();
    select("tar");
    fireEvent.change(screen.getAllByLabelText("code")[0], { target: { value: "edited" } });
    select("ls");
    expect(screen.getAllByLabelText("code").map((c) => (c as HTMLTextAreaElement).value)).toEqual([
      "ls -la",
    ]);
  });

  describe("by keys from the search box", () => {
    const activeName = () => {
      const id = search().getAttribute("aria-activedescendant");
      return id === null
        ? null
        : document.getElementById(id)!.querySelector(".cmd-name")!.textContent;
    };
    const shownName = () => document.querySelector(".cmd-detail-name")?.textContent ?? null;
    const key = (k: string) => fireEvent.keyDown(search(), { key: k });

    it("moves the active row with the arrows and shows it on Enter, as a click does", () => {
      open();
      type("tar");
      expect(activeName()).toBeNull();
      expect(key("Enter")).toBe(true); // no row yet: nothing to show, nothing taken
      expect(shownName()).toBeNull();
      const moves: [string, string][] = [
        ["ArrowDown", "tar"],
        ["ArrowDown", "gtar"],
        ["ArrowDown", "zip"],
        ["ArrowDown", "zip"],
        ["ArrowUp", "gtar"],
      ];
      for (const [k, name] of moves) {
        expect(key(k)).toBe(false);
        expect([k, activeName()]).toEqual([k, name]);
      }
      expect(document.querySelectorAll(".cmd-list .active")).toHaveLength(1);
      expect(shownName()).toBeNull(); // the arrows alone show nothing
      expect(key("Enter")).toBe(false);
      expect(shownName()).toBe("gtar");
      expect(document.querySelector(".cmd-list .selected .cmd-name")!.textContent).toBe("gtar");
      expect(document.activeElement).toBe(search());
    });

    it("starts a new list of matches with no active row, and goes on from a clicked row", () => {
      open();
      type("tar");
      key("ArrowDown");
      type("t");
      expect(activeName()).toBeNull();
      key("Enter");
      expect(shownName()).toBeNull();
      select("ls");
      expect(activeName()).toBe("ls");
      key("ArrowDown");
      key("Enter");
      expect(shownName()).toBe("pwd");
    });
  });

  it("sends an example to the terminal only when it can", () => {
    open(false);
    select("pwd");
    const send = within(detail()).getByRole("button", {
      name: "Send to Terminal",
    }) as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    cleanup();
    open(true);
    select("pwd");
    fireEvent.click(within(detail()).getByRole("button", { name: "Send to Terminal" }));
    expect(onSend).toHaveBeenCalledWith("pwd");
  });
});

describe("the Learn tab", () => {
  it("shows the cards with the commands the reference has", () => {
    open();
    fireEvent.click(screen.getByRole("button", { name: "Learn" }));
    const card = screen.getByText("Getting Around").closest(".learn-card") as HTMLElement;
    expect(
      within(card)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["pwd", "ls"]);
    expect(within(card).getByText("List directory contents.")).toBeTruthy();
    expect(document.querySelectorAll(".learn-card")).toHaveLength(8);
  });

  it("selects a command hidden by the query and switches to the list", () => {
    open();
    type("tar");
    fireEvent.click(screen.getByRole("button", { name: "Learn" }));
    fireEvent.click(screen.getByRole("button", { name: "ls" }));
    expect(search().value).toBe("tar");
    expect(rowNames()).not.toContain("ls");
    expect(within(detail()).getByText("List directory contents.")).toBeTruthy();
  });
});

describe("closing and the font size", () => {
  it("closes with Escape from the search box, and the key goes no further", () => {
    open();
    // Its default action would reach the terminal that takes the focus next.
    expect(fireEvent.keyDown(search(), { key: "Escape" })).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the search box", "the backdrop", false],
    ["the backdrop", "the search box", false],
    ["the dialog", "the dialog", false],
    ["the backdrop", "the backdrop", true],
  ])("a press on %s released on %s closes it: %s", (down, up, closes) => {
    open();
    const at: Record<string, Element> = {
      "the search box": search(),
      "the backdrop": document.querySelector(".modal-backdrop")!,
      "the dialog": document.querySelector(".commands-modal")!,
    };
    pressAndRelease(at[down]!, at[up]!);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it("steps the font size with Ctrl+wheel within 11 to 20, and leaves a plain wheel alone", () => {
    open();
    const dialog = document.querySelector(".commands-modal") as HTMLElement;
    const wheel = (deltaY: number, ctrlKey = true) =>
      act(
        () =>
          void dialog.dispatchEvent(new WheelEvent("wheel", { deltaY, ctrlKey, cancelable: true })),
      );
    setCmdFontSize(19);
    wheel(-100);
    wheel(-100);
    expect(getCmdFontSize()).toBe(20);
    expect(document.querySelector(".cmd-fontsize-hint")!.textContent).toBe("20px");
    expect(dialog.style.getPropertyValue("--cmd-font-size")).toBe("20px");
    act(() => setCmdFontSize(12));
    wheel(100);
    wheel(100);
    expect(getCmdFontSize()).toBe(11);
    const plain = new WheelEvent("wheel", { deltaY: -100, cancelable: true });
    dialog.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
    expect(getCmdFontSize()).toBe(11);
  });
});
