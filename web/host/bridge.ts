// The page's only way to reach the host. Every slice calls the host through
// this module, so tests can swap the real bridge for a fake one.

export type EventHandler<T> = (payload: T) => void;
export type Unlisten = () => void;

/** What the host's page script provides as window.__QUARNEL_HOST__. */
export interface HostBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<Unlisten>;
  ack(event: string, bytes: number): void;
}

declare global {
  interface Window {
    __QUARNEL_HOST__?: HostBridge;
  }
}

const missing: HostBridge = {
  invoke: (cmd) => Promise.reject(`Command ${cmd} not found: the page is not running in its host`),
  listen: () => Promise.reject("events are not available outside the host"),
  ack: () => {},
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

/** Tells the host that the page has processed `bytes` of an event's data. */
export function acknowledge(event: string, bytes: number): void {
  bridge().ack(event, bytes);
}
