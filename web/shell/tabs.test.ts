import { describe, expect, it } from "vitest";
import { nextTabId, noTabs, withClosedTab, withOpenedTab, type TabsState } from "./tabs";
import type { ProfileSummary } from "./types";

const profile = (name: string): ProfileSummary => ({
  id: `id-${name}`,
  name,
  host: "127.0.0.1",
  port: 22,
  username: "me",
  authType: "privateKey",
  hasSecret: false,
});

function tabsNamed(names: string[], active: string | null): TabsState {
  const state = names.reduce((s, n) => withOpenedTab(s, n, profile(n)), noTabs);
  return { ...state, activeTabId: active };
}

describe("closing tabs", () => {
  it.each([
    // open tabs, active, closed, remaining, active afterwards
    [["a", "b", "c", "d"], "b", "b", ["a", "c", "d"], "d"],
    [["a", "b", "c"], "c", "c", ["a", "b"], "b"],
    [["a", "b", "c"], "a", "b", ["a", "c"], "a"],
    [["a"], "a", "a", [], null],
    [["a", "b"], null, "a", ["b"], null],
    [["a", "b"], "a", "zzz", ["a", "b"], "a"],
  ])("%j active %s, close %s -> %j active %s", (names, active, closed, rest, after) => {
    const next = withClosedTab(tabsNamed(names, active), closed);
    expect(next.openTabs.map((t) => t.tabId)).toEqual(rest);
    expect(next.activeTabId).toBe(after);
  });
});

describe("opening tabs", () => {
  it("appends, activates and titles the tab with the profile name of that moment", () => {
    const p = profile("web");
    const s = withOpenedTab(withOpenedTab(noTabs, "t1", p), "t2", p, { password: "pw" });
    expect(s.openTabs.map((t) => [t.tabId, t.title, t.login])).toEqual([
      ["t1", "web", undefined],
      ["t2", "web", { password: "pw" }],
    ]);
    expect(s.activeTabId).toBe("t2");
    p.name = "renamed";
    expect(s.openTabs[0].title).toBe("web");
  });

  it("gives two tabs of the same millisecond different ids", () => {
    const a = nextTabId(1700000000000);
    const b = nextTabId(1700000000000);
    expect(a).toMatch(/^tab-1700000000000-\d+$/);
    expect(b).not.toBe(a);
    expect(Number(b.split("-")[2])).toBe(Number(a.split("-")[2]) + 1);
  });
});
