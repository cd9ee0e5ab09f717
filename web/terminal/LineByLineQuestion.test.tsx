import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { useLineByLineQuestion } from "./LineByLineQuestion";

afterEach(() => {
  cleanup();
  act(() => setLocale("en"));
});

/** A sender whose button asks the question, as a Send to Terminal does. */
function mountAsker(lines = 3) {
  const answers: boolean[] = [];
  let focusAtAnswer: Element | null = null;
  function Asker() {
    const { ask, dialog } = useLineByLineQuestion();
    return (
      <>
        <button
          type="button"
          onClick={() =>
            void ask(lines).then((yes) => {
              focusAtAnswer = document.activeElement;
              answers.push(yes);
            })
          }
        >
          send
        </button>
        {dialog}
      </>
    );
  }
  const view = render(<Asker />);
  const sender = screen.getByText("send");
  const open = () => {
    act(() => sender.focus());
    fireEvent.click(sender);
  };
  return { view, sender, open, answers, focusAt: () => focusAtAnswer };
}

const settle = () => act(() => Promise.resolve());

describe("the question before each line runs as it arrives", () => {
  it("says how many lines will run, with Cancel focused", () => {
    const { open } = mountAsker(3);
    open();
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByRole("heading").textContent).toBe("Run each line as it arrives?");
    expect(dialog.textContent).toContain("each of its 3 lines will run as it arrives");
    expect(document.activeElement!.textContent).toBe("Cancel");
    expect(screen.getByText("Send 3 Lines").className).toBe("btn btn-primary");
    // Over the whole window, not inside the tab.
    expect(dialog.closest(".modal-backdrop")!.parentElement).toBe(document.body);
  });

  it.each<[string, (dialog: HTMLElement) => void, boolean]>([
    ["Cancel sends nothing", () => fireEvent.click(screen.getByText("Cancel")), false],
    ["Escape sends nothing", (d) => fireEvent.keyDown(d, { key: "Escape" }), false],
    ["the other button sends", () => fireEvent.click(screen.getByText("Send 3 Lines")), true],
  ])("%s, and the focus is back where the send came from", async (_name, answer, yes) => {
    const { open, answers, sender, focusAt } = mountAsker(3);
    const windowEscape = vi.fn();
    window.addEventListener("keydown", windowEscape);
    open();
    answer(screen.getByRole("alertdialog"));
    await settle();
    window.removeEventListener("keydown", windowEscape);
    expect(answers).toEqual([yes]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(focusAt()).toBe(sender);
    // Escape is the question's alone: a dialog under it stays open.
    expect(windowEscape).not.toHaveBeenCalled();
  });

  it("stays open on a click on the backdrop, and answers no when its view goes away", async () => {
    const { view, open, answers } = mountAsker(2);
    open();
    const backdrop = screen.getByRole("alertdialog").parentElement!;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    view.unmount();
    await settle();
    expect(answers).toEqual([false]);
  });

  it("speaks Chinese", () => {
    act(() => setLocale("zh"));
    const { open } = mountAsker(4);
    open();
    expect(screen.getByRole("alertdialog").textContent).toContain("这 4 行");
    expect(screen.getByText("发送 4 行")).toBeTruthy();
  });
});
