// Each session's known shell directory, for the whole page. A change is
// announced with "quarnel:shell-cwd" as it is stored.
import { announceShellCwd } from "../events/shellCwd";

const shellCwdMap = new Map<string, string>();

export function getShellCwd(sessionId: string): string | null {
  return shellCwdMap.get(sessionId) ?? null;
}

/** Stores and announces `path`; an unchanged value announces nothing. */
export function setShellCwd(sessionId: string, path: string): void {
  if (shellCwdMap.get(sessionId) === path) return;
  shellCwdMap.set(sessionId, path);
  announceShellCwd({ sessionId, path });
}

export function clearShellCwd(sessionId: string): void {
  shellCwdMap.delete(sessionId);
}
