import { afterEach, describe, expect, it, vi } from "vitest";
import {
  createChatHistoryStore,
  HISTORY_KEY,
  maxChatHistoryChars,
  type ChatHistoryEntry,
} from "./chatHistoryStore";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const user = (content: string): ChatHistoryEntry => ({ role: "user", content });
const answer = (content: string): ChatHistoryEntry => ({ role: "assistant", content });
const numbered = (n: number) => Array.from({ length: n }, (_, i) => user(`q${i}`));
const stored = () => JSON.parse(localStorage.getItem(HISTORY_KEY)!) as ChatHistoryEntry[];

/** 100 entries whose JSON text is `total` characters, the padding in the first entry. */
function historyOfLength(total: number, entries = 100): ChatHistoryEntry[] {
  const list = Array.from({ length: entries }, () => user("x".repeat(20_000)));
  const missing = total - JSON.stringify(list).length;
  list[0] = user("x".repeat(20_000 + missing));
  expect(JSON.stringify(list).length).toBe(total);
  return list;
}

describe("loading the stored history", () => {
  it.each([
    ["nothing stored", null],
    ["empty text", ""],
    ["text that is not JSON", "{oops"],
    ["JSON that is not an array", '{"role":"user","content":"x"}'],
  ])("%s gives an empty history", (_name, text) => {
    if (text !== null) localStorage.setItem(HISTORY_KEY, text);
    expect(createChatHistoryStore().get()).toEqual([]);
  });

  it("drops malformed entries and keeps good ones whole", () => {
    const good: ChatHistoryEntry[] = [
      user("how to use tar"),
      { role: "assistant", content: "**tar**", local: true, question: "how to use tar" },
    ];
    localStorage.setItem(
      HISTORY_KEY,
      JSON.stringify([
        null,
        "text",
        { role: "system", content: "x" },
        { role: "user", content: 5 },
        { role: "assistant" },
        good[0],
        good[1],
      ]),
    );
    expect(createChatHistoryStore().get()).toEqual(good);
  });

  it("leaves an unreadable value in storage until the next save", () => {
    localStorage.setItem(HISTORY_KEY, "{oops");
    const store = createChatHistoryStore();
    expect(localStorage.getItem(HISTORY_KEY)).toBe("{oops");
    store.set([user("a")]);
    expect(stored()).toEqual([user("a")]);
  });
});

describe("saving the history", () => {
  it("keeps the newest 200 of 201 entries, in memory and in storage", () => {
    const store = createChatHistoryStore();
    store.set(numbered(201));
    expect(store.get()).toHaveLength(200);
    expect(store.get()[0].content).toBe("q1");
    expect(stored()).toEqual(store.get());
  });

  it.each([
    ["exactly the limit", maxChatHistoryChars, 100],
    ["one character over", maxChatHistoryChars + 1, 90],
  ])("a text of %s keeps %d of 100 entries", (_name, total, kept) => {
    const store = createChatHistoryStore();
    const list = historyOfLength(total);
    store.set(list);
    expect(store.get()).toEqual(list.slice(100 - kept));
  });

  it("drops the oldest tenth again while the text is still too long (10, then 9)", () => {
    // 19 large entries, then 81 small: only dropping all 19 makes it fit.
    const large = Array.from({ length: 19 }, () => user("x".repeat(240_000)));
    const small = numbered(81);
    const store = createChatHistoryStore();
    store.set([...large, ...small]);
    expect(store.get()).toEqual(small);
  });

  it("stops writing after a failed write, and no longer trims", () => {
    const store = createChatHistoryStore();
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementationOnce(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    store.set([user("a")]);
    store.set(numbered(201));
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(store.get()).toHaveLength(201);
    expect(localStorage.getItem(HISTORY_KEY)).toBeNull();
  });
});

describe("an exchange too large to save", () => {
  const earlier = [user("earlier question"), answer("earlier answer")];

  /** A question and its answer whose JSON text alone is `total` characters. */
  function exchangeOfLength(total: number, question = "new question"): ChatHistoryEntry[] {
    const exchange = [user(question), answer("")];
    exchange[1] = answer("x".repeat(total - JSON.stringify(exchange).length));
    expect(JSON.stringify(exchange).length).toBe(total);
    return exchange;
  }
  /** A list of the earlier exchange and a new one whose JSON text is `total` characters. */
  const withEarlier = (total: number) => [
    ...earlier,
    ...exchangeOfLength(total - JSON.stringify(earlier).length + 1),
  ];
  const large = (n: number) => answer("x".repeat(n));

  it.each([
    [
      "the whole list at the limit",
      () => withEarlier(maxChatHistoryChars),
      [0, 1, 2, 3],
      [0, 1, 2, 3],
    ],
    // Saving drops the oldest until the text fits, and they leave the screen too.
    ["the whole list one over", () => withEarlier(maxChatHistoryChars + 1), [1, 2, 3], [1, 2, 3]],
    [
      "the new exchange alone at the limit",
      () => [...earlier, ...exchangeOfLength(maxChatHistoryChars)],
      [2, 3],
      [2, 3],
    ],
    [
      "the new exchange alone one over",
      () => [...earlier, ...exchangeOfLength(maxChatHistoryChars + 1)],
      [0, 1, 2, 3],
      [0, 1],
    ],
    [
      "an answer of 2.2 M characters",
      () => [...earlier, user("q"), large(2_200_000)],
      [0, 1, 2, 3],
      [0, 1],
    ],
    [
      "a question and an answer of 1.1 M each",
      () => [...earlier, user("y".repeat(1_100_000)), large(1_100_000)],
      [0, 1, 2, 3],
      [0, 1],
    ],
    ["a lone question over the limit", () => [user("y".repeat(maxChatHistoryChars))], [0], []],
    // Kept unsaved until entries after it are dropped as the oldest.
    [
      "an unsaved exchange before two that do not fit together",
      () => [user("q"), large(2_200_000), user("a"), large(1_500_000), user("b"), large(1_500_000)],
      [4, 5],
      [4, 5],
    ],
  ])("%s", (_name, make, shown, saved) => {
    const list = make();
    const store = createChatHistoryStore();
    store.set(list);
    expect(store.get()).toEqual(shown.map((i) => list[i]));
    expect(stored()).toEqual(saved.map((i) => list[i]));
    expect(store.unsavedNotice.get()).toBe(shown.length > saved.length);
  });

  it("raises the notice once, keeps the exchange shown and saves the newest that fit", () => {
    const store = createChatHistoryStore();
    const big = [user("q"), large(2_200_000)];
    store.set([...earlier, big[0]]);
    store.set([...earlier, ...big]);
    expect(store.unsavedNotice.get()).toBe(true);
    store.unsavedNotice.set(false);
    const next = [user("next question"), answer("next answer")];
    store.set([...store.get(), ...next]);
    expect(store.unsavedNotice.get()).toBe(false);
    expect(store.get()).toEqual([...earlier, ...big, ...next]);
    expect(stored()).toEqual([...earlier, ...next]);
    expect(createChatHistoryStore().get()).toEqual([...earlier, ...next]);
  });

  it("drops the notice when the conversation is cleared", () => {
    const store = createChatHistoryStore();
    store.set([user("q"), large(2_200_000)]);
    store.clear();
    expect(store.unsavedNotice.get()).toBe(false);
    expect(localStorage.getItem(HISTORY_KEY)).toBe("[]");
  });
});

describe("changes and listeners", () => {
  it("notifies listeners in order after saving, and stops notifying removed ones", () => {
    const store = createChatHistoryStore();
    const seen: string[] = [];
    store.subscribe(() => seen.push(`first:${localStorage.getItem(HISTORY_KEY)}`));
    const remove = store.subscribe(() => seen.push("second"));
    store.set([user("a")]);
    remove();
    store.clear();
    expect(seen).toEqual(['first:[{"role":"user","content":"a"}]', "second", "first:[]"]);
  });

  it("leaves an empty history alone on clear", () => {
    const store = createChatHistoryStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.clear();
    expect(listener).not.toHaveBeenCalled();
    expect(localStorage.getItem(HISTORY_KEY)).toBeNull();
  });
});
