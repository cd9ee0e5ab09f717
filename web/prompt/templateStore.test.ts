import { beforeEach, describe, expect, it, vi } from "vitest";

type Store = typeof import("./templateStore");

async function loadWith(stored: string | null): Promise<Store> {
  localStorage.clear();
  if (stored !== null) localStorage.setItem("quarnel.promptTemplates", stored);
  vi.resetModules();
  return import("./templateStore");
}

const storedList = () => JSON.parse(localStorage.getItem("quarnel.promptTemplates") ?? "null");

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("loading the stored templates", () => {
  it.each([
    ["no key", null, []],
    ["empty text", "", []],
    ["text that is not JSON", "[{", []],
    ["a JSON object", '{"id":"a","name":"n","content":"c"}', []],
    [
      "a record with a numeric id among good ones",
      JSON.stringify([
        { id: "a", name: "A", content: "one" },
        { id: 2, name: "B", content: "two" },
        null,
        { id: "c", name: "C" },
        { id: "d", name: "D", content: "four", extra: 1 },
      ]),
      [
        { id: "a", name: "A", content: "one" },
        { id: "d", name: "D", content: "four" },
      ],
    ],
  ])("%s", async (_name, stored, expected) => {
    const store = await loadWith(stored);
    expect(store.getTemplates()).toEqual(expected);
  });
});

describe("upsertTemplate and deleteTemplate", () => {
  let store: Store;
  beforeEach(async () => {
    store = await loadWith(
      JSON.stringify([
        { id: "first", name: "First", content: "1" },
        { id: "second", name: "Second", content: "2" },
      ]),
    );
  });

  it("appends a new template with a fresh id, the name trimmed and the content exact", () => {
    const made = store.upsertTemplate({
      name: " \tReview\u00a0 ",
      content: "  line one\n\n  two \n",
    });
    expect(made).toEqual({
      id: expect.stringMatching(UUID),
      name: "Review",
      content: "  line one\n\n  two \n",
    });
    expect(store.getTemplates().map((t) => t.id)).toEqual(["first", "second", made.id]);
    expect(storedList()).toEqual(store.getTemplates());
  });

  it("edits a template in its place, keeping its id", () => {
    const edited = store.upsertTemplate({ id: "first", name: "Renamed ", content: "new" });
    expect(edited).toEqual({ id: "first", name: "Renamed", content: "new" });
    expect(store.getTemplates()).toEqual([
      { id: "first", name: "Renamed", content: "new" },
      { id: "second", name: "Second", content: "2" },
    ]);
  });

  it("turns an edit of a template deleted meanwhile into a new template", () => {
    store.deleteTemplate("first");
    const made = store.upsertTemplate({ id: "first", name: "Back", content: "again" });
    expect(made.id).not.toBe("first");
    expect(store.getTemplates().map((t) => t.name)).toEqual(["Second", "Back"]);
    expect(storedList()).toEqual(store.getTemplates());
  });

  it("notifies the subscribers of each change, after writing it", () => {
    const seen: unknown[] = [];
    store.subscribeTemplates(() => seen.push(storedList().map((t: { id: string }) => t.id)));
    store.deleteTemplate("second");
    store.upsertTemplate({ id: "first", name: "F", content: "1" });
    expect(seen).toEqual([["first"], ["first"]]);
  });

  it("changes the list in memory but notifies no one when storage refuses the write", () => {
    const listener = vi.fn();
    store.subscribeTemplates(listener);
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    try {
      expect(() => store.deleteTemplate("first")).toThrow();
      expect(store.getTemplates().map((t) => t.id)).toEqual(["second"]);
      expect(listener).not.toHaveBeenCalled();
    } finally {
      spy.mockRestore();
    }
  });
});
