// File names and paths as a server sends them: bytes, nearly always UTF-8,
// but not always (Latin-1 or GBK names from old servers and unpacked
// archives). In the page such a name is held as a string that keeps its
// bytes exactly: well-formed UTF-8 as its characters, and each byte that is
// not part of well-formed UTF-8 as the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF), which no well-formed text holds. Two different byte
// strings thus never become one string, a real U+FFFD stays itself, and
// these strings join and split at "/" as text does.
//
// To the back end such a path goes as its readable text plus its bytes under
// the argument's key with "Bytes" added; from it, a name or path that is not
// UTF-8 comes with its bytes the same way (an array of integers). On screen
// each byte that is not UTF-8 shows as "\xE9" (see shownName).

const RAW_BASE = 0xdc00;
const rawByte = /[\uDC80-\uDCFF]/u;

const utf8Decoder = new TextDecoder("utf-8", { fatal: true });
const utf8Encoder = new TextEncoder();

/** The length of a lead byte's sequence and the range of its second byte (well-formed UTF-8). */
function shapeOf(lead: number): [number, number, number] | null {
  if (lead >= 0xc2 && lead <= 0xdf) return [2, 0x80, 0xbf];
  if (lead === 0xe0) return [3, 0xa0, 0xbf];
  if (lead === 0xed) return [3, 0x80, 0x9f];
  if (lead >= 0xe1 && lead <= 0xef) return [3, 0x80, 0xbf];
  if (lead === 0xf0) return [4, 0x90, 0xbf];
  if (lead >= 0xf1 && lead <= 0xf3) return [4, 0x80, 0xbf];
  if (lead === 0xf4) return [4, 0x80, 0x8f];
  return null;
}

/** The length of the well-formed UTF-8 sequence at `i`; 0 when none starts there. */
function sequenceLength(b: Uint8Array, i: number): number {
  if (b[i]! < 0x80) return 1;
  const shape = shapeOf(b[i]!);
  if (!shape) return 0;
  const [length, low, high] = shape;
  for (let k = 1; k < length; k++) {
    const x = b[i + k];
    if (x === undefined || x < (k === 1 ? low : 0x80) || x > (k === 1 ? high : 0xbf)) return 0;
  }
  return length;
}

/** The page's string of a server's bytes. */
export function textOfBytes(bytes: ArrayLike<number>): string {
  const b = Uint8Array.from(bytes);
  let out = "";
  let run = 0;
  for (let i = 0; i < b.length;) {
    const n = sequenceLength(b, i);
    if (n > 0) {
      i += n;
      continue;
    }
    out += utf8Decoder.decode(b.subarray(run, i)) + String.fromCharCode(RAW_BASE + b[i]!);
    run = ++i;
  }
  return out + utf8Decoder.decode(b.subarray(run));
}

/** The bytes a page's string stands for. */
export function bytesOfText(text: string): Uint8Array {
  const parts: Uint8Array[] = [];
  let run = "";
  for (const c of text) {
    if (!rawByte.test(c)) {
      run += c;
      continue;
    }
    parts.push(utf8Encoder.encode(run), Uint8Array.of(c.charCodeAt(0) - RAW_BASE));
    run = "";
  }
  parts.push(utf8Encoder.encode(run));
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
}

/** Whether a page's string holds bytes that are not UTF-8. */
export const hasRawBytes = (text: string) => rawByte.test(text);

// A shown "\xE9" is the byte E9 (only bytes from 0x80 up are ever shown so).
// A run of backslashes right before such an escape, or before a name's own
// text that reads like one, is shown doubled, so that what is shown reads
// back as exactly the name: an odd run ends in an escape, an even run is the
// name's own backslashes. Any other backslash shows as it is.
const toShow = /(\\*)(?:([\uDC80-\uDCFF])|(x[89a-fA-F][0-9a-fA-F]))/gu;
const shownEscape = /(\\+)(x([89a-fA-F][0-9a-fA-F]))/g;

const hex = (c: string) => (c.charCodeAt(0) - RAW_BASE).toString(16).toUpperCase();

/** A page's string as shown and typed: each byte that is not UTF-8 as "\xE9". */
export function shownName(text: string): string {
  return text.replace(toShow, (_, run: string, raw?: string, own?: string) =>
    raw ? `${run}${run}\\x${hex(raw)}` : run + run + own!,
  );
}

/** The page's string of a shown or typed text (the reverse of shownName). */
export function typedName(text: string): string {
  const marked = text.replace(shownEscape, (_, run: string, own: string, code: string) => {
    const kept = "\\".repeat(run.length >> 1);
    return run.length % 2 === 0
      ? kept + own
      : kept + String.fromCharCode(RAW_BASE + parseInt(code, 16));
  });
  return textOfBytes(bytesOfText(marked));
}

const percentEscape = /%([0-9a-fA-F]{2})/g;

/**
 * The page's string of percent-encoded bytes (every other character stands
 * for its UTF-8 bytes); null when a "%" starts no escape.
 */
export function percentDecoded(text: string): string | null {
  if (/%(?![0-9a-fA-F]{2})/.test(text)) return null;
  const marked = text.replace(percentEscape, (_, code: string) => {
    const b = parseInt(code, 16);
    return String.fromCharCode(b < 0x80 ? b : RAW_BASE + b);
  });
  return textOfBytes(bytesOfText(marked));
}

/** A server path as command arguments: its text, and its bytes when they are not UTF-8. */
export function pathArgs(key: string, path: string): Record<string, string | number[]> {
  if (!hasRawBytes(path)) return { [key]: path };
  return { [key]: shownName(path), [`${key}Bytes`]: Array.from(bytesOfText(path)) };
}

/** A name or path from the back end: its text, or its bytes when it came with them. */
export function fromServer(text: string, bytes: number[] | null | undefined): string {
  return bytes ? textOfBytes(bytes) : text;
}
