// The page's access to the clipboard and to the primary selection, through
// the host (the web engine alone sees only one of the text types other
// programs offer). On each, writes run one at a time in the order asked, a
// read waits for the writes asked before it (so it reads what they set) but
// not for other reads, and nothing waits for a read: an owner that is slow
// to hand over its text holds up no Copy after it. A failure does not stop
// later ones.
import { readClipboardText, readPrimaryText, writeClipboardText, writePrimaryText } from "../host";

function selectionQueue(read: () => Promise<string>, write: (text: string) => Promise<unknown>) {
  let writes: Promise<unknown> = Promise.resolve();
  let latest: string | null = null;
  return {
    write(text: string) {
      writes = writes.then(() => write(text)).catch(() => {});
    },
    /** Like write, but only the last text asked for while earlier writes run is written. */
    writeLatest(text: string) {
      const queued = latest !== null;
      latest = text;
      if (queued) return;
      writes = writes
        .then(() => {
          const next = latest!;
          latest = null;
          return write(next);
        })
        .catch(() => {});
    },
    read(): Promise<string> {
      return writes
        .then(() => read())
        .then(
          (text) => (typeof text === "string" ? text : ""),
          () => "",
        );
    },
  };
}

const clipboard = selectionQueue(readClipboardText, writeClipboardText);
const primary = selectionQueue(readPrimaryText, writePrimaryText);

/** Queues a write of the clipboard; a failure is ignored. */
export const writeClipboard = (text: string): void => clipboard.write(text);

/** Reads the clipboard; resolves with the text, or with "" when the read fails. */
export const readClipboard = (): Promise<string> => clipboard.read();

/**
 * Offers the text as the primary selection. A selection that changes while
 * the last one is being offered (a drag) offers only its latest text next.
 */
export const writePrimary = (text: string): void => primary.writeLatest(text);

/** Reads the primary selection; "" when it holds no text or the read fails. */
export const readPrimary = (): Promise<string> => primary.read();
