// A fake host for unit tests: commands answered by handlers the test gives,
// events the test emits, and a record of every call.
import { arrayChunk, setHostBridge, type ByteChunk, type HostBridge } from "./bridge";

type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** The flow.ack calls, apart from `calls`. */
  acks: { sessionId: string; bytes: number }[];
  /** Answers a command; a handler that throws rejects the call with the thrown value. */
  on(cmd: string, handler: CommandHandler): void;
  /** Byte listeners get an array payload as one chunk. */
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  restore(): void;
}

export function installFakeHost(): FakeHost {
  const handlers = new Map<string, CommandHandler>();
  const listeners = new Map<string, Set<(e: { payload: unknown }) => void>>();
  const add = (event: string, handler: (e: { payload: unknown }) => void) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => void listeners.get(event)?.delete(handler);
  };
  const fake: FakeHost = {
    calls: [],
    acks: [],
    on: (cmd, handler) => void handlers.set(cmd, handler),
    emit(event, payload) {
      for (const l of Array.from(listeners.get(event) ?? [])) l({ payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    restore: () => setHostBridge(null),
  };
  const bridge: HostBridge = {
    async invoke(cmd, args = {}) {
      if (cmd === "flow.ack") {
        fake.acks.push(args as { sessionId: string; bytes: number });
        return null;
      }
      fake.calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args);
    },
    async listen(event, handler) {
      return add(event, handler);
    },
    async listenBytes(event, handler: (chunk: ByteChunk) => void) {
      return add(event, (e) => handler(arrayChunk(e.payload as number[])));
    },
  };
  setHostBridge(bridge);
  return fake;
}
