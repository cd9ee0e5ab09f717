// Wrappers of the four session commands and listeners of the two session
// events. Output arrives as chunks of bytes (the host joins the events of one
// drain turn) and is handed on as they are, never decoded here: the output
// batcher copies them straight into the emulator's bytes.
import { invoke, listen, listenBytes, type ByteChunk, type Unlisten } from "../host";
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
  handler: (bytes: ByteChunk) => void,
): Promise<Unlisten> {
  return listenBytes(outputEventName(sessionId), handler);
}

export function onSshClosed(
  sessionId: string,
  handler: (reason: CloseReason) => void,
): Promise<Unlisten> {
  return listen<string>(closedEventName(sessionId), handler);
}
