// The sidebar's conversation: one observable list for the life of the page,
// kept in local storage so that it survives restarts and the sidebar's
// collapse. Saving trims it to 200 entries and about two million characters;
// after the first failed save (a full quota) nothing is written again.
import { useSyncExternalStore } from "react";

export interface ChatHistoryEntry {
  role: "user" | "assistant";
  content: string;
  /** True for an answer taken from the command reference. */
  local?: boolean;
  /** For a local answer: the question it answered. */
  question?: string;
}

export const HISTORY_KEY = "quarnel.aiHistory";
export const maxChatHistory = 200;
export const maxChatHistoryChars = 2_097_152;

export interface ChatHistoryStore {
  get(): readonly ChatHistoryEntry[];
  /** Makes the list current, saves it (possibly shortened), then notifies. */
  set(list: readonly ChatHistoryEntry[]): void;
  /** Empties a list that is not empty. */
  clear(): void;
  subscribe(listener: () => void): () => void;
}

function isEntry(value: unknown): value is ChatHistoryEntry {
  if (typeof value !== "object" || value === null) return false;
  const { role, content } = value as Record<string, unknown>;
  return (role === "user" || role === "assistant") && typeof content === "string";
}

/** The stored list; anything unreadable gives the empty list, bad entries are dropped. */
export function parseStoredHistory(text: string | null): ChatHistoryEntry[] {
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter(isEntry) : [];
  } catch {
    return [];
  }
}

/** The list as it may be saved: the last 200, then the oldest tenth dropped until the text fits. */
export function trimForSaving(list: readonly ChatHistoryEntry[]): {
  kept: readonly ChatHistoryEntry[];
  text: string;
} {
  let kept = list.length > maxChatHistory ? list.slice(-maxChatHistory) : list;
  let text = JSON.stringify(kept);
  while (text.length > maxChatHistoryChars && kept.length > 0) {
    kept = kept.slice(Math.max(1, Math.ceil(kept.length / 10)));
    text = JSON.stringify(kept);
  }
  return { kept, text };
}

export function createChatHistoryStore(): ChatHistoryStore {
  let list: readonly ChatHistoryEntry[] = parseStoredHistory(readHistory());
  let writable = true;
  const listeners = new Set<() => void>();

  const save = () => {
    if (!writable) return;
    try {
      const { kept, text } = trimForSaving(list);
      list = kept;
      window.localStorage.setItem(HISTORY_KEY, text);
    } catch {
      writable = false; // not shown; the list in memory keeps working
    }
  };
  const notify = () => {
    for (const listener of Array.from(listeners)) listener();
  };
  const store: ChatHistoryStore = {
    get: () => list,
    set(next) {
      list = next;
      save();
      notify();
    },
    clear() {
      if (list.length > 0) store.set([]);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  return store;
}

function readHistory(): string | null {
  try {
    return window.localStorage.getItem(HISTORY_KEY);
  } catch {
    return null;
  }
}

export const chatHistoryStore = createChatHistoryStore();

export const getChatHistory = () => chatHistoryStore.get();
export const setChatHistory = (list: readonly ChatHistoryEntry[]) => chatHistoryStore.set(list);
export const clearChatHistory = () => chatHistoryStore.clear();
export const subscribeChatHistory = (listener: () => void) => chatHistoryStore.subscribe(listener);

/** The conversation for a component; it re-renders when the list changes. */
export function useChatHistory(store: ChatHistoryStore = chatHistoryStore) {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
