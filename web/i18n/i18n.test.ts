import { afterEach, describe, expect, it, vi } from "vitest";
import { enMessages, messageTables, translate, zhMessages } from ".";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("message tables", () => {
  it("have the same keys in the same order", () => {
    expect(Object.keys(zhMessages)).toEqual(Object.keys(enMessages));
  });

  it("hold no empty text", () => {
    for (const table of Object.values(messageTables)) {
      for (const [key, text] of Object.entries(table)) expect(text, key).not.toBe("");
    }
  });

  it("use the same placeholders in both languages", () => {
    const names = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const key of Object.keys(enMessages) as (keyof typeof enMessages)[]) {
      expect(names(zhMessages[key]), key).toEqual(names(enMessages[key]));
    }
  });

  it.each([
    ["exit.title", "Exit Quarnel-Shell?", "确认退出 Quarnel-Shell？"],
    ["menu.exit", "Exit", "退出"],
    ["common.cancel", "Cancel", "取消"],
    ["app.title", "Quarnel-Shell", "Quarnel-Shell"],
    ["about.lab", "Quarnel Lab", "Quarnel Lab"],
    ["settings.language", "Language / 语言", "Language / 语言"],
    ["sessions.deleteConfirm", 'Delete session "{name}"?', "删除会话「{name}」？"],
  ])("%s reads %j and %j", (key, en, zh) => {
    expect(translate("en", key)).toBe(en);
    expect(translate("zh", key)).toBe(zh);
  });
});

describe("translate", () => {
  it("falls back from the locale to English to the key", () => {
    const zh = messageTables.zh as Record<string, string>;
    const saved = zh["menu.file"];
    delete zh["menu.file"];
    try {
      expect(translate("zh", "menu.file")).toBe("File");
    } finally {
      zh["menu.file"] = saved;
    }
    expect(translate("zh", "menu.file")).toBe("文件");
    expect(translate("zh", "no.suchKey")).toBe("no.suchKey");
    expect(translate("en", "constructor")).toBe("constructor");
  });

  it.each([
    ["replaces every occurrence", "tabs.closeConfirm", { name: "db" }, /^Terminal "db" is still/],
    ["keeps a placeholder without a parameter", "tabs.closeConfirm", {}, /"\{name\}"/],
    [
      "leaves placeholders without params",
      "settings.fontSizeHint",
      undefined,
      /^\(\{min\}–\{max\},/,
    ],
    ["converts numbers to text", "settings.fontSizeHint", { min: 8, max: 32 }, /^\(8–32,/],
    [
      "does not rescan a value",
      "sftp.failed",
      { error: "{error}" },
      /^Operation failed: \{error\}$/,
    ],
    ["does not fill another name", "login.title", { name: "{host}", host: "x" }, /— \{host\}$/],
  ])("%s", (_, key, params, expected) => {
    expect(translate("en", key, params)).toMatch(expected);
  });

  it("fills placeholders in their own order per language", () => {
    const params = { shown: 200, total: 6743 };
    expect(translate("en", "cmd.narrowHint", params)).toBe(
      "Type to narrow down — showing first 200 of 6743",
    );
    const zh = translate("zh", "cmd.narrowHint", params);
    expect(zh.indexOf("6743")).toBeLessThan(zh.indexOf("200"));
  });
});

describe("locale store", () => {
  async function freshLocale(stored?: string) {
    localStorage.clear();
    if (stored !== undefined) localStorage.setItem("quarnel.locale", stored);
    vi.resetModules();
    return import(".");
  }

  it.each([
    [undefined, "en"],
    ["zh", "zh"],
    ["ZH", "en"],
    ["fr", "en"],
  ])("stored %j starts in %s and writes nothing", async (stored, expected) => {
    const i18n = await freshLocale(stored);
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    i18n.setLocale(i18n.getLocale());
    expect(i18n.getLocale()).toBe(expected);
    expect(setItem).not.toHaveBeenCalled();
  });

  it("writes and notifies only on a change", async () => {
    const i18n = await freshLocale();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const listener = vi.fn();
    i18n.subscribeLocale(listener);
    i18n.setLocale("en");
    expect(listener).not.toHaveBeenCalled();
    expect(setItem).not.toHaveBeenCalled();
    i18n.setLocale("zh");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("quarnel.locale")).toBe("zh");
  });
});
