// Native dialogs and the URL opener.
import { invoke } from "./bridge";

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** Shows a native message box; resolves with the label of the pressed button. */
export function message(text: string, options: MessageOptions = {}): Promise<string> {
  return invoke<string>("dialog.message", { message: text, ...options });
}

/** The native open dialog: a path, several paths when `multiple`, or null. */
export function openFile(options: OpenOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("dialog.open", { ...options });
}

/** The native save dialog: the chosen path or null. */
export function saveFile(options: SaveOptions = {}): Promise<string | null> {
  return invoke<string | null>("dialog.save", { ...options });
}

/**
 * Asks OK or Cancel in a native box through the page's window.confirm, which
 * the host's page script answers with a promise (a plain browser's answers
 * at once); resolves true only for OK.
 */
export function confirmAsync(text: string): Promise<boolean> {
  const answer: unknown = window.confirm(text);
  return Promise.resolve(answer as boolean | Promise<boolean>).then((ok) => ok === true);
}

/** Opens an http(s), mailto or tel URL in the system's default handler. */
export function openUrl(url: string): Promise<null> {
  return invoke<null>("opener.open_url", { url });
}
