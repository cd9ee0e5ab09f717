// The session side of one terminal tab: connecting, relaying input and
// output, reporting sizes, reconnecting after a lost connection and
// disconnecting when the tab goes away. It knows the emulator only through
// TerminalLike, so it runs without a browser canvas.
import { acknowledgeOutput, type Unlisten } from "../host";
import type { LoginInput } from "../profiles/types";
import {
  onSshClosed,
  onSshOutput,
  sshConnect,
  sshDisconnect,
  sshResize,
  sshWrite,
  type CloseReason,
} from "./sshApi";
import {
  announceTerminalChange,
  getTerminal,
  registerTerminal,
  unregisterTerminal,
  type TerminalHandle,
  type TerminalLike,
} from "./terminalRegistry";
import { OutputBatcher } from "./outputBatcher";
import { codeLineCount, pasteForShell, wrapForShell } from "../lib/wrapForShell";
import { clearShellCwd, setShellCwd } from "../events/shellCwd";
import { osc7Path, sftpCanonicalize, ShellCwdTracker } from "./shellCwdTracker";

export type ConnectionStatus = "connecting" | "connected" | "failed" | "reconnecting";

/** Waits before retry n (0-based); every retry after the fifth waits 60 s. */
const RECONNECT_DELAYS_MS = [2_000, 5_000, 10_000, 20_000, 30_000];
const LATER_RECONNECT_DELAY_MS = 60_000;

export function reconnectDelayMs(retry: number): number {
  return RECONNECT_DELAYS_MS[retry] ?? LATER_RECONNECT_DELAY_MS;
}

export interface TerminalSessionOptions {
  tabId: string;
  profileId: string;
  login?: LoginInput;
  term: TerminalLike;
  setStatus(status: ConnectionStatus): void;
  /** The text of a message key in the language current at this moment. */
  message(key: string, params?: Record<string, string>): string;
  /**
   * Asks the user whether code of `lines` lines may go to a program that
   * runs each line as it arrives; true sends it. Without it such code is
   * not sent.
   */
  confirmLineByLine?(lines: number): Promise<boolean>;
}

const RED = "\x1b[31m";
const YELLOW = "\x1b[33m";
const GREEN = "\x1b[32m";
const RESET = "\x1b[0m";
const CRLF = "\r\n";

const ignore = () => {};
const utf8 = new TextEncoder();

export class TerminalSession {
  readonly handle: TerminalHandle;
  private disposed = false;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectCount = 0;
  private unlistenOutput: Unlisten | null = null;
  private unlistenClosed: Unlisten | null = null;
  private output: OutputBatcher | null = null;
  /** The tab's working-directory tracker; it outlives reconnects. */
  readonly cwdTracker: ShellCwdTracker;

  constructor(private readonly opts: TerminalSessionOptions) {
    const term = opts.term;
    this.handle = {
      term,
      sessionId: null,
      connected: false,
      sendCode: (code, submit) => this.sendCode(code, submit),
      getSelection: () => term.getSelection(),
    };
    this.cwdTracker = new ShellCwdTracker(() => this.handle.sessionId, sftpCanonicalize);
    registerTerminal(opts.tabId, this.handle);
  }

  /** The first connect of the tab. */
  start(): void {
    void this.startConnect(false);
  }

  /** Typed input and text from the prompt editor; dropped unless connected. Tells which. */
  sendText(text: string): boolean {
    if (!this.live()) return false;
    this.cwdTracker.feed(text);
    return this.sendLive(text);
  }

  /**
   * Code sent for the user. While the remote program has bracketed paste
   * on, it goes at once, as a paste when it holds a line feed. With the mode
   * off it goes without the markers, which that program would take as typed
   * text; one line goes at once, but several would each run as it arrives,
   * so the user is asked first.
   */
  sendCode(code: string, submit: boolean): boolean | Promise<boolean> {
    if (!this.live()) return false;
    const bracketed = this.opts.term.modes.bracketedPasteMode;
    const lines = codeLineCount(code);
    if (bracketed || lines < 2) return this.sendText(wrapForShell(code, submit, bracketed));
    const ask = this.opts.confirmLineByLine;
    if (!ask) return false;
    return ask(lines).then(
      (yes) => yes && this.sendText(wrapForShell(code, submit, false)),
      () => false,
    );
  }

  /** An OSC 7 payload from the shell: the directory it reports. */
  shellReportedCwd(payload: string): void {
    const path = osc7Path(payload);
    const { sessionId } = this.handle;
    if (path === "" || sessionId === null) return;
    this.cwdTracker.noteExternalCwd(path);
    setShellCwd(sessionId, path);
  }

  /** Pasted text, marked as a paste only while the remote program asked for bracketed paste. */
  paste(text: string): void {
    this.sendLive(pasteForShell(text, this.opts.term.modes.bracketedPasteMode));
  }

  /** Tells the server the emulator's size, when there is a live session. */
  reportSize(): void {
    const { sessionId, connected } = this.handle;
    if (sessionId === null || !connected) return;
    sshResize(sessionId, this.opts.term.cols, this.opts.term.rows).catch(ignore);
  }

  /** Ends the tab's session for good; later answers and events are ignored. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.setSession(this.handle.sessionId, false);
    this.output?.discard();
    this.output = null;
    this.removeListeners();
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.handle.sessionId !== null) {
      clearShellCwd(this.handle.sessionId);
      sshDisconnect(this.handle.sessionId).catch(ignore);
    }
    if (getTerminal(this.opts.tabId) === this.handle) unregisterTerminal(this.opts.tabId);
  }

  private live(): boolean {
    return this.handle.sessionId !== null && this.handle.connected;
  }

  private sendLive(text: string): boolean {
    const { sessionId, connected } = this.handle;
    if (sessionId === null || !connected) return false;
    sshWrite(sessionId, utf8.encode(text)).catch(ignore);
    return true;
  }

  /** Sets the handle's session and connection, and tells the registry's listeners. */
  private setSession(sessionId: string | null, connected: boolean): void {
    const handle = this.handle;
    if (handle.sessionId === sessionId && handle.connected === connected) return;
    handle.sessionId = sessionId;
    handle.connected = connected;
    announceTerminalChange();
  }

  private async startConnect(isReconnect: boolean): Promise<void> {
    let id: string;
    try {
      id = await sshConnect(this.opts.profileId, this.opts.login);
    } catch (err) {
      this.connectFailed(isReconnect, err);
      return;
    }
    if (this.disposed) {
      // The tab was closed while connecting: nobody will use this session.
      sshDisconnect(id).catch(ignore);
      return;
    }
    this.reconnectCount = 0;
    this.setSession(id, true);
    this.opts.setStatus("connected");
    this.removeListeners();
    try {
      await this.listenTo(id);
    } catch (err) {
      // Without its events the session would show nothing: give it up.
      this.setSession(id, false);
      sshDisconnect(id).catch(ignore);
      this.connectFailed(isReconnect, err);
      return;
    }
    if (this.disposed || this.handle.sessionId !== id || !this.handle.connected) return;
    this.reportSize();
    if (isReconnect) this.writeLine(CRLF + GREEN, "terminal.reconnected");
    this.opts.term.focus();
  }

  private connectFailed(isReconnect: boolean, err: unknown): void {
    if (this.disposed) return;
    if (isReconnect) {
      this.scheduleReconnect();
      return;
    }
    this.opts.setStatus("failed");
    this.writeLine(RED, "terminal.failed", { error: String(err) });
  }

  /**
   * Output first, then the closed event: the host holds a new session's
   * events until its first listener exists, so nothing is lost, and the
   * closed event cannot overtake output that came before it.
   */
  private async listenTo(id: string): Promise<void> {
    const term = this.opts.term;
    // Acknowledged once the emulator has parsed it, which lets the back end
    // keep reading this session's output.
    const output = new OutputBatcher(
      (bytes, parsed) => term.write(bytes, parsed),
      (bytes) => acknowledgeOutput(id, bytes),
    );
    const offOutput = await onSshOutput(id, (chunk) => output.pushChunk(chunk));
    if (this.disposed) {
      offOutput();
      output.discard();
      return;
    }
    this.unlistenOutput = offOutput;
    this.output = output;
    const offClosed = await onSshClosed(id, (reason) => this.sessionClosed(id, reason));
    if (this.disposed) {
      offClosed();
      return;
    }
    this.unlistenClosed = offClosed;
  }

  private sessionClosed(id: string, reason: CloseReason): void {
    if (this.disposed || this.handle.sessionId !== id) return;
    this.setSession(id, false);
    clearShellCwd(id);
    if (reason === "lost") {
      this.scheduleReconnect();
      return;
    }
    this.opts.setStatus("failed");
    this.writeLine(CRLF + YELLOW, "terminal.closed");
  }

  private scheduleReconnect(): void {
    if (this.disposed || this.retryTimer !== null) return;
    if (this.reconnectCount === 0) {
      this.opts.setStatus("reconnecting");
      this.writeLine(CRLF + YELLOW, "terminal.reconnecting");
    }
    const delay = reconnectDelayMs(this.reconnectCount);
    this.reconnectCount += 1;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.startConnect(true);
    }, delay);
  }

  private removeListeners(): void {
    // Output that came before the listeners go is still shown.
    this.output?.flush();
    this.output = null;
    this.unlistenOutput?.();
    this.unlistenClosed?.();
    this.unlistenOutput = null;
    this.unlistenClosed = null;
  }

  private writeLine(prefix: string, key: string, params?: Record<string, string>): void {
    // After the output gathered so far, never before it.
    this.output?.flush();
    this.opts.term.write(prefix + this.opts.message(key, params) + RESET + CRLF);
  }
}
