import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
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
