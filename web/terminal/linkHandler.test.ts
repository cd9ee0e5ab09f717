import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { createLinkHandler, openLinkAfterConfirm, openableLink } from "./linkHandler";

let host: FakeHost;
let answer: (ok: boolean) => void;
let asked: string[];

beforeEach(() => {
  host = installFakeHost();
  host.on("opener.open_url", () => null);
  asked = [];
  // As the host's page script does: confirm answers with a promise.
  vi.spyOn(window, "confirm").mockImplementation(((text: string) => {
    asked.push(text);
    return new Promise<boolean>((resolve) => (answer = resolve));
  }) as unknown as typeof window.confirm);
});
afterEach(() => {
  host.restore();
  vi.restoreAllMocks();
});

const flush = () => new Promise((r) => setTimeout(r, 0));
const opened = () => host.calls.filter((c) => c.cmd === "opener.open_url").map((c) => c.args.url);

describe("terminal links", () => {
  it.each([
    ["https://example.com/a?b=1#c", "https://example.com/a?b=1#c"],
    ["http://example.com", "http://example.com/"],
    ["HTTPS://EXAMPLE.COM/x", "https://example.com/x"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["mailto:someone@example.com", null],
    ["data:text/html,<b>x</b>", null],
    ["/relative/path", null],
    ["not a url", null],
    ["", null],
  ])("%j opens as %j", (text, address) => {
    expect(openableLink(text)).toBe(address);
  });

  it("opens the link through the URL opener only after the user answers OK", async () => {
    const done = openLinkAfterConfirm("https://example.com/x", (url) => `Open ${url}?`);
    await flush();
    expect(asked).toEqual(["Open https://example.com/x?"]);
    expect(opened()).toEqual([]); // nothing before the answer
    answer(true);
    expect(await done).toBe(true);
    expect(opened()).toEqual(["https://example.com/x"]);
  });

  it("opens nothing when the user cancels", async () => {
    const done = openLinkAfterConfirm("https://example.com/x", (url) => url);
    await flush();
    answer(false);
    expect(await done).toBe(false);
    expect(opened()).toEqual([]);
  });

  it("neither asks nor opens for a link that is not http(s)", async () => {
    for (const text of ["javascript:alert(1)", "file:///etc/passwd", "tel:123"]) {
      expect(await openLinkAfterConfirm(text, (url) => url)).toBe(false);
    }
    expect(asked).toEqual([]);
    expect(opened()).toEqual([]);
  });

  it("survives an opener that refuses", async () => {
    host.on("opener.open_url", () => {
      throw "Not allowed to open url";
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const done = openLinkAfterConfirm("https://example.com/", (url) => url);
    await flush();
    answer(true);
    expect(await done).toBe(true);
    expect(logged).toHaveBeenCalledWith("Not allowed to open url");
  });

  it("is what the emulator calls when a link is activated", async () => {
    const handler = createLinkHandler((url) => `Open ${url}?`);
    handler.activate(new MouseEvent("click"), "https://example.com/", {
      start: { x: 1, y: 1 },
      end: { x: 5, y: 1 },
    });
    await flush();
    expect(asked).toEqual(["Open https://example.com/?"]);
    answer(true);
    await flush();
    expect(opened()).toEqual(["https://example.com/"]);
  });
});
