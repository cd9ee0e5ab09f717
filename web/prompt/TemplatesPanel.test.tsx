import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TemplatesPanel } from "./TemplatesPanel";
import { getTemplates, saveTemplates, upsertTemplate } from "./templateStore";

let onInsert: ReturnType<typeof vi.fn<(content: string) => void>>;
beforeEach(() => {
  onInsert = vi.fn<(content: string) => void>();
  act(() => saveTemplates([{ id: "t1", name: "Review", content: "  review this\n" }]));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  act(() => saveTemplates([]));
});

const mount = (canInsert = true) =>
  render(<TemplatesPanel onInsert={onInsert} canInsert={canInsert} />);
const nameOf = (text: string) => screen.getByText(text, { selector: ".template-name" });
const inputs = () => ({
  name: document.querySelector(".modal input") as HTMLInputElement,
  content: document.querySelector(".modal textarea") as HTMLTextAreaElement,
});

/** Answers the host's confirmation asynchronously, as the native dialog does. */
function confirmAnswer(ok: boolean) {
  const asked: string[] = [];
  vi.stubGlobal("confirm", (text: string) => {
    asked.push(text);
    return new Promise((r) => setTimeout(() => r(ok), 0));
  });
  return asked;
}

describe("inserting", () => {
  it("inserts the content exactly with a click on the name of an active tab", () => {
    mount();
    expect(nameOf("Review").title).toBe("Insert into the prompt editor of the active tab");
    fireEvent.click(nameOf("Review"));
    expect(onInsert).toHaveBeenCalledWith("  review this\n");
  });

  it("without an active tab: the name is disabled, a click and the menu's Insert do nothing", () => {
    mount(false);
    expect(nameOf("Review").className).toBe("template-name disabled");
    expect(nameOf("Review").title).toBe("Open a terminal tab first to insert");
    fireEvent.click(nameOf("Review"));
    fireEvent.contextMenu(nameOf("Review"));
    const insert = screen.getByText("Insert") as HTMLButtonElement;
    expect(insert.disabled).toBe(true);
    fireEvent.click(insert);
    expect(onInsert).not.toHaveBeenCalled();
  });

  it("shows the empty hint without templates", () => {
    act(() => saveTemplates([]));
    mount();
    expect(screen.getByText('No templates yet. Click "+ New" to create one.')).toBeTruthy();
  });
});

describe("the edit modal", () => {
  it("creates a template at the end, its name trimmed and content kept", () => {
    mount();
    fireEvent.click(screen.getByText("+ New"));
    expect(screen.getByText("New Template")).toBeTruthy();
    fireEvent.change(inputs().name, { target: { value: "  Explain  " } });
    fireEvent.change(inputs().content, { target: { value: " why?\n\n" } });
    fireEvent.click(screen.getByText("Save"));
    expect(document.querySelector(".modal")).toBeNull();
    expect(getTemplates().map((t) => [t.name, t.content])).toEqual([
      ["Review", "  review this\n"],
      ["Explain", " why?\n\n"],
    ]);
  });

  it.each([
    ["an empty name", "", "text"],
    ["a blank name", " \t", "text"],
    ["a content of blanks only", "Name", " \n "],
  ])("refuses %s and stays open", (_case, name, content) => {
    mount();
    fireEvent.click(screen.getByText("+ New"));
    fireEvent.change(inputs().name, { target: { value: name } });
    fireEvent.change(inputs().content, { target: { value: content } });
    fireEvent.click(screen.getByText("Save"));
    expect(document.querySelector(".error-banner")?.textContent).toBe(
      "Name and content are required",
    );
    expect(getTemplates()).toHaveLength(1);
  });

  it("opens again without the error line after Cancel, and a backdrop click closes unsaved", () => {
    mount();
    fireEvent.click(screen.getByText("+ New"));
    fireEvent.click(screen.getByText("Save"));
    expect(document.querySelector(".error-banner")).not.toBeNull();
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.click(screen.getByText("+ New"));
    expect(document.querySelector(".error-banner")).toBeNull();
    fireEvent.change(inputs().name, { target: { value: "Unsaved" } });
    const box = document.querySelector(".modal")!;
    fireEvent.mouseDown(box);
    fireEvent.mouseUp(box);
    expect(document.querySelector(".modal")).not.toBeNull();
    const backdrop = document.querySelector(".modal-backdrop")!;
    fireEvent.mouseDown(backdrop);
    fireEvent.mouseUp(backdrop);
    expect(document.querySelector(".modal")).toBeNull();
    expect(getTemplates()).toHaveLength(1);
  });

  it("edits from the menu in place, keeping the id", () => {
    act(() => void upsertTemplate({ name: "Second", content: "2" }));
    mount();
    fireEvent.contextMenu(nameOf("Review"));
    fireEvent.click(screen.getByText("Edit"));
    expect(screen.getByText("Edit Template")).toBeTruthy();
    expect(inputs().content.value).toBe("  review this\n");
    fireEvent.change(inputs().name, { target: { value: "Reviewed" } });
    fireEvent.click(screen.getByText("Save"));
    expect(getTemplates().map((t) => [t.id, t.name])[0]).toEqual(["t1", "Reviewed"]);
    expect(getTemplates()[1]!.name).toBe("Second");
  });
});

describe("deleting", () => {
  it.each([
    [true, []],
    [false, ["Review"]],
  ])("waits for the answer of the confirmation (OK: %s)", async (ok, left) => {
    const asked = confirmAnswer(ok);
    mount();
    fireEvent.contextMenu(nameOf("Review"));
    fireEvent.click(screen.getByText("Delete"));
    expect(asked).toEqual(['Delete template "Review"?']);
    expect(getTemplates()).toHaveLength(1);
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(getTemplates().map((t) => t.name)).toEqual(left);
  });
});
