// "quarnel:shell-cwd": the working-directory tracker announces a session's
// shell directory; the file panel follows it.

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
