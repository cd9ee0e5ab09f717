import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CodeBlock, sentIndicatorMs } from "./CodeBlock";

// Rendering in jsdom slows down a lot on a loaded machine; the default 5 s is too tight there.
vi.setConfig({ testTimeout: 20_000 });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const input = () => screen.getByLabelText("code") as HTMLTextAreaElement;
const button = () => screen.getByRole("button") as HTMLButtonElement;
const highlighted = (container: HTMLElement) => container.querySelector(".code-highlight code")!;

describe("CodeBlock", () => {
  it("sends the edited text unchanged and shows the highlighted copy of it", () => {
    const onSend = vi.fn(() => true);
    const { container } = render(<CodeBlock code="ls" lang="bash" onSend={onSend} />);
    fireEvent.change(input(), { target: { value: "  ls -la # all\n" } });
    expect(highlighted(container).innerHTML).toContain('class="hljs-comment"');
    fireEvent.click(button());
    expect(onSend).toHaveBeenCalledWith("  ls -la # all\n");
  });

  it("keeps a final empty line visible with a zero-width space", () => {
    const { container } = render(<CodeBlock code={"echo a\n"} lang="" onSend={() => true} />);
    expect(highlighted(container).textContent).toBe("echo a\n\u200b");
  });

  it("shows ✓ Sent, disabled, for 1.5 s after a send", () => {
    vi.useFakeTimers();
    render(<CodeBlock code="ls" lang="bash" onSend={() => true} />);
    fireEvent.click(button());
    expect(button().textContent).toBe("✓ Sent");
    expect(button().disabled).toBe(true);
    act(() => vi.advanceTimersByTime(sentIndicatorMs - 1));
    expect(button().textContent).toBe("✓ Sent");
    act(() => vi.advanceTimersByTime(1));
    expect(button().textContent).toBe("Send to Terminal");
    expect(button().disabled).toBe(false);
  });

  it("shows ✓ Sent only when the text was written to a session", () => {
    const answers = [false, true];
    render(<CodeBlock code="ls" lang="bash" onSend={() => answers.shift()!} />);
    fireEvent.click(button());
    expect(button().textContent).toBe("Send to Terminal");
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    expect(button().textContent).toBe("✓ Sent");
  });

  it("after the terminal's question, shows ✓ Sent only on yes", async () => {
    const answers: ((sent: boolean) => void)[] = [];
    render(
      <CodeBlock
        code={"a\nb"}
        lang="bash"
        onSend={() => new Promise<boolean>((r) => answers.push(r))}
      />,
    );
    fireEvent.click(button());
    await act(async () => answers.shift()!(false));
    expect(button().textContent).toBe("Send to Terminal");
    fireEvent.click(button());
    expect(button().textContent).toBe("Send to Terminal"); // not before the answer
    await act(async () => answers.shift()!(true));
    expect(button().textContent).toBe("✓ Sent");
  });

  it("sends nothing when the code is only blanks", () => {
    const onSend = vi.fn(() => true);
    render(<CodeBlock code={" \n\t"} lang="bash" onSend={onSend} />);
    fireEvent.click(button());
    expect(onSend).not.toHaveBeenCalled();
    expect(button().textContent).toBe("Send to Terminal");
  });

  it("is disabled and sends nothing without a target", () => {
    const onSend = vi.fn(() => true);
    render(<CodeBlock code="ls" lang="bash" onSend={onSend} canSend={false} />);
    expect(button().disabled).toBe(true);
    fireEvent.click(button());
    expect(onSend).not.toHaveBeenCalled();
  });

  it("keeps edits across re-renders and drops them for another code", () => {
    const { rerender } = render(<CodeBlock code="ls" lang="bash" onSend={() => true} />);
    fireEvent.change(input(), { target: { value: "ls -l" } });
    rerender(<CodeBlock code="ls" lang="bash" onSend={() => true} />);
    expect(input().value).toBe("ls -l");
    rerender(<CodeBlock code="pwd" lang="bash" onSend={() => true} />);
    expect(input().value).toBe("pwd");
  });

  it("cancels its timer when it unmounts", () => {
    vi.useFakeTimers();
    const { unmount } = render(<CodeBlock code="ls" lang="bash" onSend={() => true} />);
    fireEvent.click(button());
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
