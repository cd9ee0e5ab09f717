import { describe, expect, it } from "vitest";
import { announceShellCwd, onShellCwd, SHELL_CWD_EVENT, type ShellCwdDetail } from "./shellCwd";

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
