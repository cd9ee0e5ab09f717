import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../host/fakeHost";
import { readClipboard, writeClipboard } from "./clipboard";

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
  it("runs operations one at a time in request order, past a failed write", async () => {
    const cb = stubClipboard();
    cb.failures.add("first");
    writeClipboard("first");
    const read1 = readClipboard();
    writeClipboard("second");
    const read2 = readClipboard();
    await cb.settleNext();
    expect(cb.log).toEqual(["start write first", "start read"]);
    await cb.settleNext();
    await cb.settleNext();
    await cb.settleNext();
    expect(cb.log).toEqual(["start write first", "start read", "start write second", "start read"]);
    expect(await read1).toBe("clip");
    expect(await read2).toBe("second");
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
