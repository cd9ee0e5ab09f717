// The prompt history shared by every tab's editor: newest first, at most
// 100 entries, mirrored in local storage. Each change replaces the list,
// writes it through and then notifies the subscribers.
import { useSyncExternalStore } from "react";
import { trimWhiteSpace } from "../lib/text";

export interface PromptHistoryEntry {
  /** The text as it stood in the editor when sent. */
  text: string;
  /** Milliseconds since 1970 when it was sent; also the entry's identity. */
  ts: number;
}

export const PROMPT_HISTORY_KEY = "quarnel.promptHistory";
export const PROMPT_HISTORY_LIMIT = 100;

function isEntry(value: unknown): value is PromptHistoryEntry {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.text === "string" && typeof entry.ts === "number";
}

/** Reads the stored list; anything malformed is dropped, element by element. */
export function loadPromptHistory(): PromptHistoryEntry[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(window.localStorage.getItem(PROMPT_HISTORY_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isEntry).map(({ text, ts }) => ({ text, ts }));
}

let history: PromptHistoryEntry[] = loadPromptHistory();
const listeners = new Set<() => void>();

export function savePromptHistory(): void {
  window.localStorage.setItem(PROMPT_HISTORY_KEY, JSON.stringify(history));
}

function replace(next: PromptHistoryEntry[]): void {
  history = next;
  savePromptHistory();
  for (const listener of Array.from(listeners)) listener();
}

export function getPromptHistory(): PromptHistoryEntry[] {
  return history;
}

/** Adds a listener of every change; the result removes it. */
export function subscribePromptHistory(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function usePromptHistory(): PromptHistoryEntry[] {
  return useSyncExternalStore(subscribePromptHistory, getPromptHistory, getPromptHistory);
}

/** Records a sent text at the top; an older entry with the same text goes. */
export function addPromptHistory(text: string): void {
  if (trimWhiteSpace(text) === "") return;
  const rest = history.filter((entry) => entry.text !== text);
  replace([{ text, ts: Date.now() }, ...rest].slice(0, PROMPT_HISTORY_LIMIT));
}

export function deletePromptHistory(ts: number): void {
  replace(history.filter((entry) => entry.ts !== ts));
}

export function clearPromptHistory(): void {
  replace([]);
}
