import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { SftpEntry } from "./sftpApi";
import { ROW_HEIGHT, SftpRows, visibleRows } from "./SftpRows";

afterEach(cleanup);

describe("visibleRows", () => {
  it.each([
    // count, scrollTop, height -> [start, end]
    [10_000, 0, 0, [0, 100]],
    [30, 0, 0, [0, 30]],
    [10_000, 0, 440, [0, 40]],
    [10_000, 100 * ROW_HEIGHT, 440, [80, 140]],
    [10_000, 100 * ROW_HEIGHT + 5, 440, [80, 141]],
    [10_000, 9_990 * ROW_HEIGHT, 440, [9_970, 10_000]],
    // Scrolled past the end of a list that just got shorter.
    [5, 9_990 * ROW_HEIGHT, 440, [5, 5]],
    [0, 0, 440, [0, 0]],
  ])("%d rows at %d px in %d px -> %j", (count, top, height, [start, end]) => {
    expect(visibleRows(count, top, height)).toEqual({ start, end });
  });
});

describe("a large folder", () => {
  const entries: SftpEntry[] = Array.from({ length: 10_000 }, (_, i) => ({
    name: `file-${i}`,
    isDir: i === 5_000,
    size: i,
    modifiedUnix: null,
  }));

  it("draws the rows in view, padded to the whole height, and acts on the row under the pointer", () => {
    const actions = { openDir: vi.fn(), download: vi.fn() };
    const { container } = render(
      <SftpRows
        path="/big"
        entries={entries}
        showEmpty={false}
        emptyText=""
        downloadTitle="Download"
        actions={actions}
      />,
    );
    const list = container.querySelector<HTMLUListElement>(".sftp-list")!;
    Object.defineProperty(list, "clientHeight", { value: 440 });
    list.scrollTop = 4_990 * ROW_HEIGHT;
    act(() => void fireEvent.scroll(list));
    const rows = [...list.querySelectorAll("li[data-index]")];
    expect(rows.length).toBe(60);
    expect(rows[0]!.textContent).toContain("file-4970");
    const spacers = [...list.querySelectorAll<HTMLElement>(".sftp-spacer")];
    expect(spacers.map((s) => s.style.height)).toEqual([
      `${4_970 * ROW_HEIGHT}px`,
      `${(10_000 - 5_030) * ROW_HEIGHT}px`,
    ]);
    const dirRow = rows.find((r) => r.textContent?.startsWith("file-5000"))!;
    fireEvent.doubleClick(dirRow.querySelector(".sftp-name")!);
    expect(actions.openDir).toHaveBeenCalledWith(entries[5_000]);
    const fileRow = rows.find((r) => r.textContent?.startsWith("file-5001"))!;
    fireEvent.click(fileRow.querySelector(".sftp-row-action svg, .sftp-row-action span")!);
    expect(actions.download).toHaveBeenCalledWith(entries[5_001]);
  });
});

describe("by the keyboard", () => {
  // jsdom lays nothing out and has no scrolling into view.
  beforeAll(() => {
    Element.prototype.scrollIntoView = () => {};
  });
  afterAll(() => {
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });
  const entries: SftpEntry[] = [
    { name: "docs", isDir: true, size: 4096, modifiedUnix: null },
    { name: "a.txt", isDir: false, size: 5, modifiedUnix: null },
    { name: "b.txt", isDir: false, size: 7, modifiedUnix: null },
  ];
  const renderRows = (rows: SftpEntry[], actions = { openDir: vi.fn(), download: vi.fn() }) => {
    const props = {
      path: "/d",
      showEmpty: false,
      emptyText: "",
      downloadTitle: "Download",
      actions,
    };
    const view = render(<SftpRows {...props} entries={rows} />);
    const rerender = (next: SftpEntry[]) => view.rerender(<SftpRows {...props} entries={next} />);
    return { actions, rerender };
  };
  const rows = () => [...document.querySelectorAll<HTMLElement>(".sftp-list li[data-index]")];
  const tabStops = () =>
    [...document.querySelectorAll<HTMLElement>(".sftp-list [tabindex='0']")].map(
      (el) => `${el.tagName.toLowerCase()}:${el.closest("li")!.dataset.index}`,
    );
  const key = (k: string) => fireEvent.keyDown(document.activeElement!, { key: k });

  it("is one tab stop, the focused row and its download button; the arrows move it", () => {
    renderRows(entries);
    expect(tabStops()).toEqual(["li:0"]);
    act(() => rows()[0]!.focus());
    key("ArrowUp");
    expect(document.activeElement).toBe(rows()[0]);
    key("ArrowDown");
    expect(document.activeElement).toBe(rows()[1]);
    expect(tabStops()).toEqual(["li:1", "button:1"]);
    key("ArrowDown");
    key("ArrowDown");
    expect(document.activeElement).toBe(rows()[2]);
    key("ArrowUp");
    expect(document.activeElement).toBe(rows()[1]);
  });

  it("Enter opens a folder or downloads a file; on the button it is the button's", () => {
    const { actions, rerender } = renderRows(entries);
    act(() => rows()[1]!.focus());
    key("Enter");
    expect(actions.download).toHaveBeenCalledWith(entries[1]);
    act(() => rows()[0]!.focus());
    key("Enter");
    expect(actions.openDir).toHaveBeenCalledWith(entries[0]);
    // The folder's listing comes: the focus goes to its first row.
    const inside: SftpEntry[] = [{ name: "inner.md", isDir: false, size: 1, modifiedUnix: null }];
    act(() => rerender(inside));
    expect(document.activeElement).toBe(rows()[0]);
    expect(rows()[0]!.textContent).toContain("inner.md");
    expect(tabStops()).toEqual(["li:0", "button:0"]);
    // Enter on the download button is left to the button (whose click downloads).
    act(() => rows()[0]!.querySelector("button")!.focus());
    key("Enter");
    expect(actions.download).toHaveBeenCalledTimes(1);
  });
});
