import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { readClipboard, readPrimary, writeClipboard, writePrimary } from "./clipboard";

let host: FakeHost | undefined;
afterEach(() => host?.restore());

/** A host clipboard whose operations finish only when the test releases them. */
function stubClipboard() {
  host = installFakeHost();
  const log: string[] = [];
  const pending: { settle: () => void }[] = [];
  const op = (name: string, outcome: () => unknown) =>
    new Promise((resolve, reject) => {
      log.push("start " + name);
      pending.push({
        settle: () => {
          try {
            resolve(outcome());
          } catch (e) {
            reject(e);
          }
        },
      });
    });
  let stored = "clip";
  const failures = new Set<string>();
  host.on("clipboard.write_text", (args) => {
    const t = args.text as string;
    return op("write " + t, () => {
      if (failures.has(t)) throw new Error("denied");
      stored = t;
      return null;
    });
  });
  host.on("clipboard.read_text", () =>
    op("read", () => {
      if (failures.has("read")) throw new Error("denied");
      return stored;
    }),
  );
  const settleNext = async () => {
    for (let i = 0; i < 4; i++) await Promise.resolve();
    pending.shift()?.settle();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { log, failures, settleNext };
}

describe("clipboard queue", () => {
  it("runs writes one at a time in request order, past a failed one, and reads after them", async () => {
    const cb = stubClipboard();
    cb.failures.add("first");
    writeClipboard("first");
    writeClipboard("second");
    const read = readClipboard();
    for (let i = 0; i < 8; i++) await Promise.resolve();
    expect(cb.log).toEqual(["start write first"]);
    await cb.settleNext();
    expect(cb.log).toEqual(["start write first", "start write second"]);
    await cb.settleNext();
    expect(cb.log).toEqual(["start write first", "start write second", "start read"]);
    await cb.settleNext();
    expect(await read).toBe("second");
  });

  it("holds no write or later read behind a read that has not finished", async () => {
    const cb = stubClipboard();
    const stalled = readClipboard();
    for (let i = 0; i < 4; i++) await Promise.resolve();
    writeClipboard("copied");
    const next = readClipboard();
    for (let i = 0; i < 8; i++) await Promise.resolve();
    expect(cb.log).toEqual(["start read", "start write copied"]);
    await cb.settleNext(); // the stalled read, whose owner answers at last
    await cb.settleNext(); // the write
    await cb.settleNext();
    expect(cb.log).toEqual(["start read", "start write copied", "start read"]);
    expect(await stalled).toBe("clip");
    expect(await next).toBe("copied");
  });

  it("answers empty text when a read fails and keeps going", async () => {
    const cb = stubClipboard();
    cb.failures.add("read");
    const read = readClipboard();
    writeClipboard("after");
    await cb.settleNext();
    expect(await read).toBe("");
    await cb.settleNext();
    expect(cb.log).toEqual(["start read", "start write after"]);
  });

  it("answers empty text when the host has no clipboard command", async () => {
    host = installFakeHost();
    expect(await readClipboard()).toBe("");
  });

  it("goes to the host's clipboard, not the web engine's", async () => {
    host = installFakeHost();
    host.on("clipboard.read_text", () => "from another program");
    host.on("clipboard.write_text", () => null);
    writeClipboard("copied");
    expect(await readClipboard()).toBe("from another program");
    expect(host.calls).toEqual([
      { cmd: "clipboard.write_text", args: { text: "copied" } },
      { cmd: "clipboard.read_text", args: {} },
    ]);
  });
});

describe("primary selection", () => {
  it("offers the latest of a changing selection and reads after it, apart from the clipboard", async () => {
    host = installFakeHost();
    let release: () => void = () => {};
    let primary = "";
    host.on("clipboard.write_primary_text", (args) => {
      primary = args.text as string;
      return new Promise((r) => (release = () => r(null)));
    });
    host.on("clipboard.read_primary_text", () => primary);
    writePrimary("s");
    await new Promise((r) => setTimeout(r, 0));
    writePrimary("se"); // while "s" is being offered
    writePrimary("sel");
    const read = readPrimary();
    release();
    await new Promise((r) => setTimeout(r, 0));
    release();
    expect(await read).toBe("sel");
    expect(host.calls).toEqual([
      { cmd: "clipboard.write_primary_text", args: { text: "s" } },
      { cmd: "clipboard.write_primary_text", args: { text: "sel" } },
      { cmd: "clipboard.read_primary_text", args: {} },
    ]);
  });
});
