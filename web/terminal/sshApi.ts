// Wrappers of the four session commands and listeners of the two session
// events. Output arrives as a JSON array of byte values and is handed on as
// that array, never decoded here: the output batcher copies it straight into
// the emulator's bytes.
import { invoke, listen, type Unlisten } from "../host";
import type { LoginInput } from "../profiles/types";

export type CloseReason = "closed" | "lost" | string;

export const outputEventName = (sessionId: string) => "ssh-output-" + sessionId;
export const closedEventName = (sessionId: string) => "ssh-closed-" + sessionId;

/** Resolves with the new session id. */
export function sshConnect(profileId: string, login?: LoginInput): Promise<string> {
  return invoke<string>("ssh_connect", {
    profileId,
    username: login?.username ?? null,
    password: login?.password ?? null,
  });
}

export function sshWrite(sessionId: string, bytes: Uint8Array): Promise<null> {
  return invoke<null>("ssh_write", { sessionId, data: Array.from(bytes) });
}

export function sshResize(sessionId: string, cols: number, rows: number): Promise<null> {
  return invoke<null>("ssh_resize", { sessionId, cols, rows });
}

export function sshDisconnect(sessionId: string): Promise<null> {
  return invoke<null>("ssh_disconnect", { sessionId });
}

export function onSshOutput(
  sessionId: string,
  handler: (bytes: readonly number[]) => void,
): Promise<Unlisten> {
  return listen<number[]>(outputEventName(sessionId), handler);
}

export function onSshClosed(
  sessionId: string,
  handler: (reason: CloseReason) => void,
): Promise<Unlisten> {
  return listen<string>(closedEventName(sessionId), handler);
}
