import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setDialogFallbackFocus, useDialogFocus, type DialogFocusOptions } from "./useDialogFocus";

afterEach(() => {
  cleanup();
  setDialogFallbackFocus(null);
});

function Dialog({ children, ...options }: DialogFocusOptions & { children: ReactNode }) {
  const focus = useDialogFocus(options);
  return (
    <div role="dialog" {...focus.dialogProps}>
      <h3 id={focus.titleId}>Title</h3>
      {children}
    </div>
  );
}

/** A page with a button behind the dialog, which opens from it and closes on its own Close button. */
function Page(props: { dialog: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Opener</button>
      <textarea aria-label="behind" />
      {open && props.dialog(() => setOpen(false))}
    </>
  );
}

const focused = () => document.activeElement as HTMLElement;
const nameOf = (el: HTMLElement) =>
  el.getAttribute("aria-label") ?? el.getAttribute("role") ?? el.textContent;
const tab = (shiftKey = false) => fireEvent.keyDown(focused(), { key: "Tab", shiftKey });

function open(dialog: (close: () => void) => ReactNode) {
  render(<Page dialog={dialog} />);
  const opener = screen.getByText("Opener");
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe("useDialogFocus on opening", () => {
  it.each<[string, () => ReactNode, string]>([
    [
      "its first field, not the buttons before it",
      () => (
        <>
          <button>Tab one</button>
          <input aria-label="field" />
        </>
      ),
      "field",
    ],
    [
      "its first enabled button when it has no field",
      () => (
        <>
          <a>not a link</a>
          <a href="#page">a link</a>
          <button disabled>Busy</button>
          <button>Close</button>
        </>
      ),
      "Close",
    ],
    ["the box itself when it holds nothing to focus", () => <p>text</p>, "dialog"],
  ])("focuses %s", (_, body, name) => {
    open(() => <Dialog>{body()}</Dialog>);
    expect(nameOf(focused())).toBe(name);
    expect(screen.getByRole("dialog").getAttribute("aria-labelledby")).toBe(
      screen.getByText("Title").id,
    );
  });

  it("focuses the element it is given, and keeps a field that focused itself", () => {
    function WithInitial() {
      const cancel = useRef<HTMLButtonElement>(null);
      return (
        <Dialog initialFocus={cancel}>
          <input aria-label="field" />
          <button ref={cancel}>Cancel</button>
        </Dialog>
      );
    }
    open(() => <WithInitial />);
    expect(focused().textContent).toBe("Cancel");
    cleanup();

    open(() => (
      <Dialog>
        <input aria-label="first" />
        <input aria-label="second" autoFocus />
      </Dialog>
    ));
    expect(focused().getAttribute("aria-label")).toBe("second");
  });

  it("leaves the focus where it is when told not to take it", () => {
    const opener = open(() => (
      <Dialog takeFocus={false} modal={false}>
        <button>Later</button>
      </Dialog>
    ));
    expect(focused()).toBe(opener);
  });
});

describe("useDialogFocus while open", () => {
  const twoButtons = (close: () => void) => (
    <Dialog>
      <input aria-label="name" />
      <button>Cancel</button>
      <button onClick={close}>Close</button>
    </Dialog>
  );

  it("cycles Tab and Shift+Tab inside the dialog, both ways round", () => {
    open(twoButtons);
    const order = ["name", "Cancel", "Close", "name"];
    for (const want of order.slice(1)) {
      expect(tab().valueOf()).toBe(false); // default prevented: the page's own order is not used
      expect(nameOf(focused())).toBe(want);
    }
    tab(true);
    expect(focused().textContent).toBe("Close");
    // Shift+Tab as the web view reports it under X (ISO_Left_Tab).
    fireEvent.keyDown(focused(), { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(focused().textContent).toBe("Cancel");
  });

  it("takes the focus back when something behind the backdrop grabs it", () => {
    open(twoButtons);
    tab();
    expect(focused().textContent).toBe("Cancel");
    act(() => screen.getByLabelText("behind").focus());
    expect(focused().textContent).toBe("Cancel");
    // A Tab from the page's body lands in the dialog too.
    act(() => focused().blur());
    fireEvent.keyDown(document.body, { key: "Tab" });
    expect(focused().getAttribute("aria-label")).toBe("name");
  });

  it("lets a panel without a backdrop keep the rest of the window reachable", () => {
    open(() => (
      <Dialog modal={false}>
        <button>Later</button>
        <button>Ignore</button>
      </Dialog>
    ));
    expect(focused().textContent).toBe("Later");
    tab(true);
    expect(focused().textContent).toBe("Ignore");
    act(() => screen.getByLabelText("behind").focus());
    expect(focused()).toBe(screen.getByLabelText("behind"));
    // Tab outside the panel is the page's own.
    expect(tab().valueOf()).toBe(true);
  });
});

describe("useDialogFocus on closing", () => {
  it("gives the focus back to the opener", () => {
    const opener = open((close) => (
      <Dialog>
        <button onClick={close}>Close</button>
      </Dialog>
    ));
    fireEvent.click(screen.getByText("Close"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe(opener);
  });

  it("gives it to the fallback when the opener is gone", () => {
    const fallback = vi.fn(() => screen.getByLabelText("behind").focus());
    setDialogFallbackFocus(fallback);
    function Menu() {
      const [item, setItem] = useState(true);
      const [dialog, setDialog] = useState(false);
      return (
        <>
          <textarea aria-label="behind" />
          {item && (
            <button
              onClick={() => {
                setItem(false);
                setDialog(true);
              }}
            >
              Item
            </button>
          )}
          {dialog && (
            <Dialog>
              <button onClick={() => setDialog(false)}>Close</button>
            </Dialog>
          )}
        </>
      );
    }
    render(<Menu />);
    screen.getByText("Item").focus();
    fireEvent.click(screen.getByText("Item"));
    expect(focused().textContent).toBe("Close");
    fireEvent.click(screen.getByText("Close"));
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(focused()).toBe(screen.getByLabelText("behind"));
  });

  it("leaves a focus the user moved out of a panel where it is", () => {
    const fallback = vi.fn();
    setDialogFallbackFocus(fallback);
    open((close) => (
      <Dialog modal={false}>
        <button onClick={close}>Later</button>
      </Dialog>
    ));
    const behind = screen.getByLabelText("behind");
    act(() => behind.focus());
    act(() => screen.getByText("Later").click());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe(behind);
    expect(fallback).not.toHaveBeenCalled();
  });
});
