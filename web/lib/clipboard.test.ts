import { afterEach, describe, expect, it, vi } from "vitest";
import { readClipboard, writeClipboard } from "./clipboard";

afterEach(() => vi.unstubAllGlobals());

/** A clipboard whose operations finish only when the test releases them. */
function stubClipboard() {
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
  vi.stubGlobal("navigator", {
    clipboard: {
      writeText: (t: string) =>
        op("write " + t, () => {
          if (failures.has(t)) throw new Error("denied");
          stored = t;
        }),
      readText: () =>
        op("read", () => {
          if (failures.has("read")) throw new Error("denied");
          return stored;
        }),
    },
  });
  const settleNext = async () => {
    await Promise.resolve();
    await Promise.resolve();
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

  it("answers empty text when there is no clipboard at all", async () => {
    vi.stubGlobal("navigator", {});
    expect(await readClipboard()).toBe("");
  });
});
