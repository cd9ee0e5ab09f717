import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Store = typeof import("./promptHistoryStore");

/** The store as a fresh page load sees it, with `stored` under the key (null: no key). */
async function loadWith(stored: string | null): Promise<Store> {
  localStorage.clear();
  if (stored !== null) localStorage.setItem("quarnel.promptHistory", stored);
  vi.resetModules();
  return import("./promptHistoryStore");
}

const storedList = () => JSON.parse(localStorage.getItem("quarnel.promptHistory") ?? "null");

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000);
});
afterEach(() => vi.useRealTimers());

describe("loading the stored history", () => {
  it.each([
    ["no key", null, []],
    ["text that is not JSON", "{not json", []],
    ["a JSON object", '{"text":"a","ts":1}', []],
    ["a JSON number", "42", []],
    ["an empty array", "[]", []],
    [
      "malformed elements among good ones",
      JSON.stringify([
        { text: "keep", ts: 3 },
        { text: 7, ts: 2 },
        null,
        "plain",
        { text: "no ts" },
        { text: "ts as text", ts: "1" },
        { text: "also kept", ts: 1, extra: true },
      ]),
      [
        { text: "keep", ts: 3 },
        { text: "also kept", ts: 1 },
      ],
    ],
  ])("%s", async (_name, stored, expected) => {
    const store = await loadWith(stored);
    expect(store.getPromptHistory()).toEqual(expected);
  });
});

describe("changing the history", () => {
  it("puts a sent text on top, written through, with the time of sending", async () => {
    const store = await loadWith(JSON.stringify([{ text: "old", ts: 5 }]));
    store.addPromptHistory("  new\nlines ");
    expect(store.getPromptHistory()).toEqual([
      { text: "  new\nlines ", ts: 1_000 },
      { text: "old", ts: 5 },
    ]);
    expect(storedList()).toEqual(store.getPromptHistory());
  });

  it.each([[""], ["   "], ["\n\t \u3000\n"]])("records nothing for blank text %j", async (text) => {
    const store = await loadWith(null);
    store.addPromptHistory(text);
    expect(store.getPromptHistory()).toEqual([]);
    expect(localStorage.getItem("quarnel.promptHistory")).toBeNull();
  });

  it("keeps one entry for a text sent twice: the newest, with the second time", async () => {
    const store = await loadWith(null);
    store.addPromptHistory("ls");
    vi.setSystemTime(2_000);
    store.addPromptHistory("pwd");
    vi.setSystemTime(3_000);
    store.addPromptHistory("ls");
    expect(store.getPromptHistory()).toEqual([
      { text: "ls", ts: 3_000 },
      { text: "pwd", ts: 2_000 },
    ]);
  });

  it("compares texts exactly: a text differing only in blanks is another entry", async () => {
    const store = await loadWith(null);
    store.addPromptHistory("ls");
    store.addPromptHistory("ls ");
    expect(store.getPromptHistory().map((e) => e.text)).toEqual(["ls ", "ls"]);
  });

  it("pushes the oldest entry out with the 101st different text", async () => {
    const store = await loadWith(null);
    for (let i = 1; i <= 101; i++) {
      vi.setSystemTime(i);
      store.addPromptHistory(`text ${i}`);
    }
    const list = store.getPromptHistory();
    expect(list).toHaveLength(100);
    expect(list[0].text).toBe("text 101");
    expect(list[99].text).toBe("text 2");
    expect(storedList()).toHaveLength(100);
  });

  it("deletes every entry of a time and clears all, notifying each time", async () => {
    const store = await loadWith(
      JSON.stringify([
        { text: "a", ts: 9 },
        { text: "b", ts: 8 },
        { text: "c", ts: 9 },
      ]),
    );
    // Each listener sees the list already written.
    const seen: unknown[] = [];
    store.subscribePromptHistory(() => seen.push([store.getPromptHistory(), storedList()]));
    store.deletePromptHistory(9);
    store.clearPromptHistory();
    expect(seen).toEqual([
      [[{ text: "b", ts: 8 }], [{ text: "b", ts: 8 }]],
      [[], []],
    ]);
  });

  it("keeps the new entry in memory when storage refuses the write", async () => {
    const store = await loadWith(null);
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    try {
      expect(() => store.addPromptHistory("sent")).toThrow();
      expect(store.getPromptHistory()).toEqual([{ text: "sent", ts: 1_000 }]);
    } finally {
      spy.mockRestore();
    }
  });
});
