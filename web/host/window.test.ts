import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "./fakeHost";
import { appWindow, CLOSE_REQUESTED_EVENT } from "./window";
import { invoke } from "./bridge";

let host: FakeHost;
afterEach(() => host.restore());

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("close requests", () => {
  it("destroys the window unless the handler prevents it", async () => {
    host = installFakeHost();
    host.on("window.destroy", () => null);
    let prevent = true;
    await appWindow.onCloseRequested((e) => {
      if (prevent) e.preventDefault();
    });
    host.emit(CLOSE_REQUESTED_EVENT, null);
    await flush();
    expect(host.calls.map((c) => c.cmd)).not.toContain("window.destroy");
    prevent = false;
    host.emit(CLOSE_REQUESTED_EVENT, null);
    await flush();
    expect(host.calls.map((c) => c.cmd)).toContain("window.destroy");
  });

  it("waits for an async handler before deciding", async () => {
    host = installFakeHost();
    host.on("window.destroy", () => null);
    let release!: () => void;
    await appWindow.onCloseRequested(() => new Promise<void>((r) => (release = r)));
    host.emit(CLOSE_REQUESTED_EVENT, null);
    await flush();
    expect(host.calls).toHaveLength(0);
    release();
    await flush();
    expect(host.calls.map((c) => c.cmd)).toEqual(["window.destroy"]);
  });
});

describe("invoke", () => {
  it("rejects with the host's error text", async () => {
    host = installFakeHost();
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });
});
