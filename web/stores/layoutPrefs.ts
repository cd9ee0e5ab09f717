// The frame's stored layout: sidebar widths and the selected left tab.
import { readStored, writeStored } from "./persistentStore";

export type LeftTab = "sessions" | "sftp";

export const LEFT_WIDTH_KEY = "quarnel.leftWidth";
export const RIGHT_WIDTH_KEY = "quarnel.rightWidth";
export const LEFT_TAB_KEY = "quarnel.leftTab";

export const DEFAULT_LEFT_WIDTH = 280;
export const DEFAULT_RIGHT_WIDTH = 340;
export const MIN_SIDEBAR_WIDTH = 180;
export const MAX_LEFT_WIDTH = 480;

/** The widest right sidebar for the window as it is now. */
export function rightSidebarMax(): number {
  return Math.min(1200, Math.floor(0.7 * window.innerWidth));
}

/** Rounded and clamped to 180 .. max (180 wins over a smaller max); not finite gives 180. */
export function clampSidebarWidth(value: number, max: number): number {
  if (!Number.isFinite(value)) return MIN_SIDEBAR_WIDTH;
  return Math.max(MIN_SIDEBAR_WIDTH, Math.min(max, Math.round(value)));
}

/** Nothing stored gives the default as it is; stored text is converted and clamped. */
export function loadSidebarWidth(key: string, fallback: number, max: number): number {
  const stored = readStored(key);
  if (stored === null) return fallback;
  return clampSidebarWidth(Number(stored), max);
}

export function saveSidebarWidth(key: string, width: number): void {
  writeStored(key, String(width));
}

export function loadLeftTab(): LeftTab {
  return readStored(LEFT_TAB_KEY) === "sftp" ? "sftp" : "sessions";
}

export function saveLeftTab(tab: LeftTab): void {
  writeStored(LEFT_TAB_KEY, tab);
}
