import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { AnswerContent } from "./AnswerContent";
import { MarkdownText } from "./MarkdownText";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on("opener.open_url", () => null);
});
afterEach(() => {
  cleanup();
  host.restore();
});

const opened = () => host.calls.map((c) => ({ cmd: c.cmd, ...c.args }));

/** Clicks the element and tells whether the page would have followed it. */
function click(element: Element): boolean {
  return fireEvent.click(element); // false when the default action was prevented
}

describe("MarkdownText", () => {
  it("opens an https link in the system browser and never navigates the page", () => {
    const { container } = render(<MarkdownText text="See [the *docs*](https://example.test/d)." />);
    expect(click(container.querySelector("em")!)).toBe(false);
    expect(opened()).toEqual([{ cmd: "opener.open_url", url: "https://example.test/d" }]);
  });

  it.each(["/local/page", "#top", "mailto:a@example.test"])(
    "does nothing for a link to %s",
    (href) => {
      const { container } = render(<MarkdownText text={`[x](${href})`} />);
      expect(click(container.querySelector("a")!)).toBe(false);
      expect(opened()).toEqual([]);
    },
  );

  it("leaves clicks outside links alone", () => {
    const { container } = render(<MarkdownText text="plain **bold**" />);
    expect(click(container.querySelector("strong")!)).toBe(true);
  });

  it("renders no script and no event handler of an answer", () => {
    const { container } = render(
      <MarkdownText text={'<img src=x onerror="window.__hit=1"><script>window.__hit=2</script>'} />,
    );
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("img")!.getAttribute("onerror")).toBeNull();
    expect(container.querySelector(".ai-text.md-body")).toBeTruthy();
  });
});

describe("AnswerContent", () => {
  it("renders text parts as Markdown and code parts as editable blocks", () => {
    const { container } = render(
      <AnswerContent text={"Try **this**:\n```bash\nls -la\n```\nDone."} onSend={() => true} />,
    );
    expect(container.querySelector(".md-body strong")!.textContent).toBe("this");
    expect((container.querySelector(".code-input") as HTMLTextAreaElement).value).toBe("ls -la");
    expect(container.querySelectorAll(".md-body")).toHaveLength(2);
  });

  it("sends a code part written with CR LF line endings with line feeds only", () => {
    // Sent with its CRs, "cmd\r" would run in the shell at once; with line
    // feeds the terminal pastes it as one bracketed block instead.
    const sent: string[] = [];
    const { container } = render(
      <AnswerContent
        text={"Try:\r\n```bash\r\ncd /tmp\r\nrm -rf build\r\n```\r\n"}
        onSend={(code) => sent.push(code) > 0}
      />,
    );
    fireEvent.click(container.querySelector(".ai-code-block button")!);
    expect(sent).toEqual(["cd /tmp\nrm -rf build"]);
  });
});
