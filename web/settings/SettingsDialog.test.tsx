import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getLocale, setLocale } from "../i18n";
import {
  defaultEditorFontFamily,
  getAppTheme,
  getEditorFontSize,
  getTerminalFontSize,
  setAppTheme,
  setEditorFontFamily,
  setEditorFontSize,
  setTerminalFontSize,
  useEditorFontFamily,
} from "../stores/settingsStore";
import { SettingsDialog } from "./SettingsDialog";
import { previewFontSize, sizeToSave } from "./settingsForm";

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

function open(initialTab?: "general" | "appearance" | "editor") {
  const onClose = vi.fn();
  const view = render(<SettingsDialog initialTab={initialTab} onClose={onClose} />);
  return { onClose, view };
}

const numberBoxes = () => screen.getAllByRole("spinbutton") as HTMLInputElement[];
const click = (name: string) =>
  fireEvent.click(screen.queryByRole("tab", { name }) ?? screen.getByRole("button", { name }));
const type = (el: Element, value: string) => fireEvent.change(el, { target: { value } });

beforeEach(() => {
  setLocale("en");
  setAppTheme("dark");
  setTerminalFontSize(14);
  setEditorFontSize(16);
  setEditorFontFamily(defaultEditorFontFamily);
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("the conversions of the number boxes", () => {
  it.each([
    ["40", 40],
    ["12.6", 12.6],
    ["", 0],
    [" 14 ", 14],
    ["abc", undefined],
  ])("Save hands %j to the setter as %s", (text, expected) => {
    expect(sizeToSave(text)).toBe(expected);
  });

  it.each([
    ["", 16],
    ["0", 16],
    ["abc", 16],
    ["12.5", 12.5],
    ["40", 32],
    ["3", 8],
  ])("the preview of %j is drawn at %s px", (text, px) => {
    expect(previewFontSize(text)).toBe(px);
  });
});

describe("Save", () => {
  // "abc" stands for text the number box cannot read: it reports "" with
  // badInput set, which jsdom does not do by itself.
  it.each([
    ["40", 32],
    ["12.6", 13],
    ["", 8],
    ["abc", 20],
  ])("a terminal size typed as %j stores %s, and the editor size likewise", (text, stored) => {
    setTerminalFontSize(20);
    setEditorFontSize(20);
    const typeSize = (box: HTMLInputElement) => {
      if (text === "abc") Object.defineProperty(box, "validity", { value: { badInput: true } });
      type(box, text === "abc" ? "" : text);
    };
    const { onClose } = open("appearance");
    typeSize(numberBoxes()[0]!);
    click("Editor");
    typeSize(numberBoxes()[0]!);
    click("Save");
    expect(getTerminalFontSize()).toBe(stored);
    expect(getEditorFontSize()).toBe(stored);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("a blank custom stack saves the default stack", () => {
    setEditorFontFamily("Arial");
    open("editor");
    const choice = screen.getByDisplayValue("Custom…") as HTMLSelectElement;
    expect(choice.value).toBe("custom");
    const box = screen.getByDisplayValue("Arial");
    type(box, "   ");
    click("Save");
    expect(renderHook(useEditorFontFamily).result.current).toBe(defaultEditorFontFamily);
  });

  it.each([
    ['"jetbrains mono","cascadia mono",consolas,monospace', "jetbrains"],
    ["COURIER NEW', MONOSPACE", "courier"],
    ["'Courier New',monospace", "courier"],
    ["Arial", "custom"],
  ])("a stored stack %j opens with the choice %s", (stack, key) => {
    setEditorFontFamily(stack);
    open("editor");
    const select = screen.getAllByRole("combobox")[0] as HTMLSelectElement;
    expect(select.value).toBe(key);
    expect(screen.queryByDisplayValue(stack) !== null).toBe(key === "custom");
  });

  it("choosing Custom shows the current stack in the text box, and the preview follows it", () => {
    open("editor");
    fireEvent.change(screen.getAllByRole("combobox")[0]!, { target: { value: "custom" } });
    const box = screen.getByDisplayValue(defaultEditorFontFamily);
    type(box, "Georgia, serif");
    const preview = document.querySelector(".settings-font-preview") as HTMLElement;
    expect(preview.style.fontFamily).toBe("Georgia, serif");
    type(numberBoxes()[0]!, "");
    expect(preview.style.fontSize).toBe("16px");
  });
});

describe("Cancel and the backdrop", () => {
  it.each(["Cancel", "backdrop"])(
    "%s keeps what was applied at once and drops the three fonts",
    (how) => {
      const { onClose } = open("appearance");
      fireEvent.change(screen.getAllByRole("combobox")[0]!, { target: { value: "light" } });
      type(numberBoxes()[0]!, "30");
      click("Editor");
      fireEvent.change(screen.getAllByRole("combobox")[0]!, { target: { value: "courier" } });
      type(numberBoxes()[0]!, "25");
      const backdrop = document.querySelector(".modal-backdrop")!;
      if (how === "Cancel") click("Cancel");
      else pressAndRelease(backdrop, backdrop);
      expect(onClose).toHaveBeenCalledOnce();
      expect(getAppTheme()).toBe("light");
      expect(getTerminalFontSize()).toBe(14);
      expect(getEditorFontSize()).toBe(16);
      expect(renderHook(useEditorFontFamily).result.current).toBe(defaultEditorFontFamily);
    },
  );

  it("a click inside the box does not close it", () => {
    const { onClose } = open();
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("a selection drag from a font box that ends on the backdrop keeps the box and its edits", () => {
    const { onClose } = open("appearance");
    type(numberBoxes()[0]!, "30");
    pressAndRelease(numberBoxes()[0]!, document.querySelector(".modal-backdrop")!);
    expect(onClose).not.toHaveBeenCalled();
    expect(numberBoxes()[0]!.value).toBe("30");
    click("Save");
    expect(getTerminalFontSize()).toBe(30);
  });
});

describe("tabs and language", () => {
  it("opens on General by default and the tab is chosen only at opening", () => {
    const { view, onClose } = open();
    expect(screen.getByRole("tab", { name: "General" }).className).toContain("active");
    view.rerender(<SettingsDialog initialTab="editor" onClose={onClose} />);
    expect(screen.getByRole("tab", { name: "General" }).className).toContain("active");
  });

  it("is a tab list: one tab stop, the arrows pick the next tab, the panel is labelled by it", () => {
    open("appearance");
    const names = () =>
      screen.getAllByRole("tab").map((tab) => {
        const selected = tab.getAttribute("aria-selected") === "true";
        return `${tab.textContent}${selected ? "*" : ""}${tab.tabIndex === 0 ? "" : "-"}`;
      });
    expect(screen.getByRole("tablist")).toBeTruthy();
    expect(names()).toEqual(["General-", "Appearance*", "Editor-"]);
    const panel = () => screen.getByRole("tabpanel");
    expect(panel().getAttribute("aria-labelledby")).toBe(
      screen.getByRole("tab", { name: "Appearance" }).id,
    );
    fireEvent.keyDown(screen.getByRole("tab", { name: "Appearance" }), { key: "ArrowRight" });
    expect(names()).toEqual(["General-", "Appearance-", "Editor*"]);
    expect(document.activeElement).toBe(screen.getByRole("tab", { name: "Editor" }));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(names()).toEqual(["General*", "Appearance-", "Editor-"]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" });
    expect(names()).toEqual(["General-", "Appearance-", "Editor*"]);
    expect(panel().textContent).toContain("Editor font family");
  });

  it("switching the language changes the dialog's own texts at once and stays after Cancel", () => {
    open();
    fireEvent.change(screen.getByDisplayValue("English"), { target: { value: "zh" } });
    expect(getLocale()).toBe("zh");
    expect(screen.queryByRole("tab", { name: "General" })).toBeNull();
    expect(screen.getByRole("tab", { name: "常规" })).toBeTruthy();
    act(() => {
      fireEvent.click(screen.getAllByRole("button").at(-2)!);
    });
    expect(getLocale()).toBe("zh");
  });

  it("lists the screensaver choices and applies one at once", () => {
    open();
    const select = screen.getByDisplayValue("5 min") as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual([
      "Off",
      "1 min",
      "3 min",
      "5 min",
      "10 min",
      "30 min",
    ]);
    fireEvent.change(select, { target: { value: "0" } });
    expect(localStorage.getItem("quarnel.screensaverMinutes")).toBe("0");
  });
});
