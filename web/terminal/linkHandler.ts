// Hyperlinks in terminal output (OSC 8). The emulator's own handler calls
// window.confirm as if it answered at once, but the host's confirm answers
// with a promise, so that handler ignored the user's answer. This one waits
// for the answer and opens only http and https links, through the host's
// URL opener: a link is text the remote side chose.
import type { ILinkHandler } from "@xterm/xterm";
import { confirmAsync, openUrl } from "../host";

/** The link as the address to open, or null when it is not http(s). */
export function openableLink(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
}

/**
 * Asks with `question(address)` and opens the address on OK. Resolves true
 * when the opener was asked; an opener failure is written to the console.
 */
export async function openLinkAfterConfirm(
  text: string,
  question: (address: string) => string,
): Promise<boolean> {
  const address = openableLink(text);
  if (address === null) return false;
  if (!(await confirmAsync(question(address)))) return false;
  try {
    await openUrl(address);
  } catch (error) {
    console.error(error);
  }
  return true;
}

export function createLinkHandler(question: (address: string) => string): ILinkHandler {
  return {
    activate: (_event, text) => void openLinkAfterConfirm(text, question),
  };
}
