// Remote paths (the server's "/" syntax) and the panel's size and time texts.

/** The directory above `p`; "/" for a top-level or slash-less name. */
export function parentPath(p: string): string {
  const trimmed = p.replace(/\/+$/, "");
  const slash = trimmed.lastIndexOf("/");
  return slash <= 0 ? "/" : trimmed.slice(0, slash);
}

export function joinPath(dir: string, name: string): string {
  return dir === "/" ? "/" + name : dir + "/" + name;
}

/** The save dialog's proposal when nothing of a server's name is left to offer. */
export const FALLBACK_SAVE_NAME = "download";

/**
 * A file name from the server as the save dialog's default: a plain name.
 * A folder part would choose where the file goes ("../../x" or "/tmp/x"),
 * so only the text after the last "/" is kept ("/" is the only folder mark
 * in a local path here; "\\" is a character of the name), and a name with
 * nothing left, or only "." or "..", gives the fixed name.
 */
export function saveName(name: string): string {
  const base = name.slice(name.lastIndexOf("/") + 1);
  return base === "" || base === "." || base === ".." ? FALLBACK_SAVE_NAME : base;
}

const KiB = 1024;
const MiB = KiB * 1024;
const GiB = MiB * 1024;

/** Bytes below 1 KiB as they are, larger sizes in K, M or G with one decimal. */
export function formatSize(n: number): string {
  if (n < KiB) return `${n} B`;
  if (n < MiB) return `${(n / KiB).toFixed(1)} K`;
  if (n < GiB) return `${(n / MiB).toFixed(1)} M`;
  return `${(n / GiB).toFixed(1)} G`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "YYYY-MM-DD HH:MM" in local time; empty for a missing or zero time. */
export function formatTime(seconds: number | null | undefined): string {
  if (!seconds) return "";
  const d = new Date(seconds * 1000);
  const date = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  return `${date} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
