// The system clipboard and the primary selection, read and set by the host
// as the desktop's own programs do: it takes text of any type another
// program offers, and offers what the page copies under every text type.
import { invoke } from "./bridge";

/** The clipboard's text; "" when it holds none. */
export const readClipboardText = () => invoke<string>("clipboard.read_text");

/** Puts the text on the clipboard. */
export const writeClipboardText = (text: string) => invoke<null>("clipboard.write_text", { text });

/** The primary selection's text (the last text selected, here or in another program); "" when none. */
export const readPrimaryText = () => invoke<string>("clipboard.read_primary_text");

/** Offers the text as the primary selection, as a terminal does with the text selected in it. */
export const writePrimaryText = (text: string) =>
  invoke<null>("clipboard.write_primary_text", { text });
