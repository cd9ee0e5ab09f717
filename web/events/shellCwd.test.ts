import { describe, expect, it, onTestFinished } from "vitest";
import {
  announceShellCwd,
  clearShellCwd,
  getShellCwd,
  onShellCwd,
  setShellCwd,
  SHELL_CWD_EVENT,
  type ShellCwdDetail,
} from "./shellCwd";

describe("quarnel:shell-cwd", () => {
  it("reaches listeners before announceShellCwd returns, until they unsubscribe", () => {
    const seen: ShellCwdDetail[] = [];
    const stop = onShellCwd((d) => seen.push(d));
    announceShellCwd({ sessionId: "s1", path: "/tmp" });
    expect(seen).toEqual([{ sessionId: "s1", path: "/tmp" }]);
    stop();
    announceShellCwd({ sessionId: "s1", path: "/home" });
    expect(seen).toHaveLength(1);
  });

  it("is a window event with that name, so plain listeners see it too", () => {
    let detail: unknown;
    const listener = (e: Event) => (detail = (e as CustomEvent).detail);
    window.addEventListener("quarnel:shell-cwd", listener);
    announceShellCwd({ sessionId: "s2", path: "/" });
    window.removeEventListener(SHELL_CWD_EVENT, listener);
    expect(detail).toEqual({ sessionId: "s2", path: "/" });
  });
});

describe("the stored directories", () => {
  it("announces a new or changed directory once, synchronously, and clears without an event", () => {
    const announced: ShellCwdDetail[] = [];
    const stop = onShellCwd((d) => announced.push(d));
    onTestFinished(stop);
    clearShellCwd("s1");
    setShellCwd("s1", "/tmp");
    expect(announced).toEqual([{ sessionId: "s1", path: "/tmp" }]);
    setShellCwd("s1", "/tmp");
    expect(announced).toHaveLength(1);
    setShellCwd("s1", "/");
    expect(getShellCwd("s1")).toBe("/");
    clearShellCwd("s1");
    expect(getShellCwd("s1")).toBeNull();
    expect(announced).toHaveLength(2);
    // After clearing, the same directory counts as new.
    setShellCwd("s1", "/");
    expect(announced).toHaveLength(3);
  });
});
