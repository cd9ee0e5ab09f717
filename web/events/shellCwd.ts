// "quarnel:shell-cwd": the working-directory tracker announces a session's
// shell directory as it stores it here, for the whole page; the file panel
// follows it.

export const SHELL_CWD_EVENT = "quarnel:shell-cwd";

export interface ShellCwdDetail {
  sessionId: string;
  path: string;
}

/** Dispatches the event synchronously: listeners have run when this returns. */
export function announceShellCwd(detail: ShellCwdDetail): void {
  window.dispatchEvent(new CustomEvent<ShellCwdDetail>(SHELL_CWD_EVENT, { detail }));
}

/** Calls `listener` with each announcement until the returned function is called. */
export function onShellCwd(listener: (detail: ShellCwdDetail) => void): () => void {
  const handler = (e: Event) => listener((e as CustomEvent<ShellCwdDetail>).detail);
  window.addEventListener(SHELL_CWD_EVENT, handler);
  return () => window.removeEventListener(SHELL_CWD_EVENT, handler);
}

const shellCwdMap = new Map<string, string>();

/** The session's last stored directory, or null. */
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
