// The page-wide map from tab id to its terminal's handle: how the frame and
// the other slices reach a tab's session without holding the view.

/** The part of the terminal emulator that the rest of the page may use. */
export interface TerminalLike {
  readonly cols: number;
  readonly rows: number;
  write(data: string | Uint8Array, callback?: () => void): void;
  focus(): void;
  getSelection(): string;
}

export interface TerminalHandle {
  term: TerminalLike;
  /** Null until the first connect; the last session's id after it ended. */
  sessionId: string | null;
  connected: boolean;
  /** Sends typed text to the shell while connected; dropped otherwise. */
  sendText(text: string): void;
  getSelection(): string;
}

const terminalRegistry = new Map<string, TerminalHandle>();

export function registerTerminal(tabId: string, handle: TerminalHandle): void {
  terminalRegistry.set(tabId, handle);
}

export function unregisterTerminal(tabId: string): void {
  terminalRegistry.delete(tabId);
}

export function getTerminal(tabId: string): TerminalHandle | undefined {
  return terminalRegistry.get(tabId);
}
