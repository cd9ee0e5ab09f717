// The page-wide map from tab id to its terminal's handle: how the frame and
// the other slices reach a tab's session without holding the view. It tells
// its listeners whenever a handle comes or goes and whenever a handle's
// session or connection changes, so what depends on them follows at once.

/** The part of the terminal emulator that the rest of the page may use. */
export interface TerminalLike {
  readonly cols: number;
  readonly rows: number;
  write(data: string | Uint8Array, callback?: () => void): void;
  focus(): void;
  getSelection(): string;
  /** The modes the remote program set; a paste follows its bracketed-paste mode. */
  readonly modes: { readonly bracketedPasteMode: boolean };
}

export interface TerminalHandle {
  term: TerminalLike;
  /** Null until the first connect; the last session's id after it ended. */
  sessionId: string | null;
  connected: boolean;
  /**
   * Code sent for the user (`wrapForShell`, `submit` appending Enter). Code
   * of several lines for a program with bracketed paste off, which would
   * run each line as it arrives, waits for the user's answer to a question:
   * then the promise tells whether it was sent.
   */
  sendCode(code: string, submit: boolean): boolean | Promise<boolean>;
  getSelection(): string;
}

const terminalRegistry = new Map<string, TerminalHandle>();
const listeners = new Set<() => void>();

/** Calls `listener` after every change of the registry or of a handle's session; returns its removal. */
export function onTerminalsChanged(listener: () => void): () => void {
  const entry = () => listener();
  listeners.add(entry);
  return () => void listeners.delete(entry);
}

/** Tells the listeners that a handle's `sessionId` or `connected` has changed. */
export function announceTerminalChange(): void {
  for (const listener of [...listeners]) listener();
}

export function registerTerminal(tabId: string, handle: TerminalHandle): void {
  terminalRegistry.set(tabId, handle);
  announceTerminalChange();
}

export function unregisterTerminal(tabId: string): void {
  if (terminalRegistry.delete(tabId)) announceTerminalChange();
}

export function getTerminal(tabId: string): TerminalHandle | undefined {
  return terminalRegistry.get(tabId);
}
