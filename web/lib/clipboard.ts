// One queue for every clipboard access of the page: reads and writes run
// one at a time, in the order asked, and a failure does not stop later ones.
// The host reads and sets the system clipboard (the web engine alone sees
// only one of the text types other programs offer).
import { readClipboardText, writeClipboardText } from "../host";

let clipboardChain: Promise<unknown> = Promise.resolve();

/** Queues a write; a failure is ignored. */
export function writeClipboard(text: string): void {
  clipboardChain = clipboardChain.then(() => writeClipboardText(text)).catch(() => {});
}

/** Queues a read; resolves with the text, or with "" when the read fails. */
export function readClipboard(): Promise<string> {
  const read = clipboardChain
    .then(() => readClipboardText())
    .then(
      (text) => (typeof text === "string" ? text : ""),
      () => "",
    );
  clipboardChain = read;
  return read;
}
