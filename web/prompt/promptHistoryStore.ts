// The prompt history shared by every tab's editor: newest first, at most
// 100 entries, mirrored in local storage. Each change replaces the list,
// writes it through and then notifies the subscribers.
import { trimWhiteSpace } from "../lib/text";
import { jsonListStore, useStoreValue } from "../stores/persistentStore";

export interface PromptHistoryEntry {
  /** The text as it stood in the editor when sent. */
  text: string;
  /** Milliseconds since 1970 when it was sent; also the entry's identity. */
  ts: number;
}

export const PROMPT_HISTORY_KEY = "quarnel.promptHistory";
export const PROMPT_HISTORY_LIMIT = 100;

/** A stored element as an entry; anything malformed is dropped, element by element. */
function readEntry(value: unknown): PromptHistoryEntry | null {
  if (typeof value !== "object" || value === null) return null;
  const { text, ts } = value as Record<string, unknown>;
  return typeof text === "string" && typeof ts === "number" ? { text, ts } : null;
}

const store = jsonListStore(PROMPT_HISTORY_KEY, readEntry);

export const getPromptHistory = store.get;

/** Adds a listener of every change; the result removes it. */
export const subscribePromptHistory = store.subscribe;

export function usePromptHistory(): PromptHistoryEntry[] {
  return useStoreValue(store);
}

/** Records a sent text at the top; an older entry with the same text goes. */
export function addPromptHistory(text: string): void {
  if (trimWhiteSpace(text) === "") return;
  const rest = store.get().filter((entry) => entry.text !== text);
  store.set([{ text, ts: Date.now() }, ...rest].slice(0, PROMPT_HISTORY_LIMIT));
}

export function deletePromptHistory(ts: number): void {
  store.set(store.get().filter((entry) => entry.ts !== ts));
}

export function clearPromptHistory(): void {
  store.set([]);
}
