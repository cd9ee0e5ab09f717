// The page's only way to reach the host. Every slice calls the host through
// this module, so tests can swap the real bridge for a fake one.

export type EventHandler<T> = (payload: T) => void;
export type Unlisten = () => void;

/**
 * The bytes of one or more byte-array events of one name, as the host
 * delivered them at once, not yet decoded.
 */
export interface ByteChunk {
  readonly length: number;
  /**
   * Copies bytes from `from` on into `target`, as many as fit, and gives how
   * many. Stops on a multiple of 3 bytes unless it reaches the end, so a run
   * copied piece by piece into buffers of any size is copied whole; a target
   * of fewer than 3 bytes may take nothing.
   */
  copyTo(target: Uint8Array, from: number): number;
}

/** What the host's page script provides as window.__QUARNEL_HOST__. */
export interface HostBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<Unlisten>;
  /** Listens to a byte-array event; the handler takes its bytes in chunks. */
  listenBytes(event: string, handler: (chunk: ByteChunk) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __QUARNEL_HOST__?: HostBridge;
  }
}

const missing: HostBridge = {
  invoke: (cmd) => Promise.reject(`Command ${cmd} not found: the page is not running in its host`),
  listen: () => Promise.reject("events are not available outside the host"),
  listenBytes: () => Promise.reject("events are not available outside the host"),
};

let current: HostBridge | null = null;

function bridge(): HostBridge {
  return current ?? window.__QUARNEL_HOST__ ?? missing;
}

/** Replaces the bridge (tests); null restores the host's own. */
export function setHostBridge(next: HostBridge | null): void {
  current = next;
}

/** Calls a command; resolves with its JSON result or rejects with its error text. */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

/** Listens to a named event; resolves with the function that stops listening. */
export function listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return bridge().listen(event, (e) => handler(e.payload as T));
}

/** Listens to a byte-array event (a session's output) in chunks of its bytes. */
export function listenBytes(event: string, handler: (chunk: ByteChunk) => void): Promise<Unlisten> {
  return bridge().listenBytes(event, handler);
}

/** A chunk over a plain array of byte values (an event's JSON payload). */
export function arrayChunk(values: ArrayLike<number>): ByteChunk {
  return {
    length: values.length,
    copyTo(target, from) {
      const n = Math.max(0, Math.min(target.length, values.length - from));
      for (let i = 0; i < n; i++) target[i] = values[from + i];
      return n;
    },
  };
}

/**
 * Tells the back end that the terminal has processed `bytes` more of the
 * session's output, so it may read more of it. Nobody waits for the answer.
 */
export function acknowledgeOutput(sessionId: string, bytes: number): void {
  invoke("flow.ack", { sessionId, bytes }).catch(() => {});
}
