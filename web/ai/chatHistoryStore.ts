// The sidebar's conversation: one observable list for the life of the page,
// kept in local storage so that it survives restarts and the sidebar's
// collapse. Saving trims it to 200 entries and about two million characters;
// after the first failed save (a full quota) nothing is written again.
import {
  createPersistentStore,
  parseStoredArray,
  useStoreValue,
  type PersistentStore,
} from "../stores/persistentStore";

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

/** `set` makes the list current, saves it (possibly shortened), then notifies. */
export interface ChatHistoryStore extends PersistentStore<readonly ChatHistoryEntry[]> {
  /** Empties a list that is not empty. */
  clear(): void;
  /** How many times `clear` emptied the list: a reply to a question asked before a clear is dropped. */
  clears(): number;
}

function isEntry(value: unknown): value is ChatHistoryEntry {
  if (typeof value !== "object" || value === null) return false;
  const { role, content } = value as Record<string, unknown>;
  return (role === "user" || role === "assistant") && typeof content === "string";
}

/** The stored list; anything unreadable gives the empty list, bad entries are dropped. */
export function parseStoredHistory(text: string | null): ChatHistoryEntry[] {
  return parseStoredArray(text).filter(isEntry);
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
  let writable = true;
  let clears = 0;
  const store = createPersistentStore<readonly ChatHistoryEntry[]>(
    () => parseStoredHistory(readHistory()),
    (list) => {
      if (!writable) return;
      try {
        window.localStorage.setItem(HISTORY_KEY, JSON.stringify(list));
      } catch {
        writable = false; // not shown; the list in memory keeps working
      }
    },
  );
  return {
    ...store,
    set(list) {
      store.set(writable ? trimForSaving(list).kept : list);
    },
    clear() {
      if (store.get().length === 0) return;
      clears += 1;
      store.set([]);
    },
    clears: () => clears,
  };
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
export const chatHistoryClears = () => chatHistoryStore.clears();

/**
 * Adds a model's reply to the history as it stands when the reply arrives,
 * after whatever was added while it was outstanding (another exchange from a
 * panel mounted meanwhile); a reply to a conversation cleared since it was
 * sent (`clearsWhenSent` is then behind) is dropped.
 */
export function appendReply(reply: ChatHistoryEntry, clearsWhenSent: number): void {
  if (chatHistoryStore.clears() !== clearsWhenSent) return;
  chatHistoryStore.set([...chatHistoryStore.get(), reply]);
}
export const subscribeChatHistory = (listener: () => void) => chatHistoryStore.subscribe(listener);

/** The conversation for a component; it re-renders when the list changes. */
export function useChatHistory(store: ChatHistoryStore = chatHistoryStore) {
  return useStoreValue(store);
}
