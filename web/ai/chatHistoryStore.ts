// The sidebar's conversation: one observable list for the life of the page,
// kept in local storage so that it survives restarts and the sidebar's
// collapse. Saving trims it to 200 entries and about two million characters;
// after the first failed save (a full quota) nothing is written again. An
// exchange too large to save on its own stays in the list for the page's
// life but out of what is saved, and raises the unsaved notice once.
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
  /**
   * True once a save has left out an exchange not left out before, as too
   * large to save; false again when dismissed or the list is cleared.
   */
  unsavedNotice: PersistentStore<boolean>;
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

/** What a save keeps: the list that stays current and the text written. */
export interface SavePlan {
  /** The list that stays current: all but the entries dropped from the saved text as the oldest. */
  kept: readonly ChatHistoryEntry[];
  /** The JSON text to save: the newest entries of `kept` that fit. */
  text: string;
  /** The entries of `kept` that `text` leaves out: exchanges too large to save on their own. */
  unsaved: readonly ChatHistoryEntry[];
}

/**
 * The list as it may be saved: the last 200; then, while the text is too
 * long, exchanges that cannot fit on their own are left out of it and the
 * oldest tenth of the rest is dropped until it fits. Only entries dropped as
 * the oldest leave the current list, with what came before them.
 */
export function trimForSaving(list: readonly ChatHistoryEntry[]): SavePlan {
  const recent = list.length > maxChatHistory ? list.slice(-maxChatHistory) : list;
  const text = JSON.stringify(recent);
  if (text.length <= maxChatHistoryChars) return { kept: recent, text, unsaved: [] };
  const tooLarge = tooLargeToSave(recent);
  const savable = recent.flatMap((_, i) => (tooLarge.has(i) ? [] : [i]));
  const saved = dropOldest(savable.map((i) => recent[i]));
  const cut = saved.dropped === 0 ? 0 : savable[saved.dropped - 1] + 1;
  const kept = cut === 0 ? recent : recent.slice(cut);
  const unsaved = kept.filter((_, i) => tooLarge.has(cut + i));
  return { kept, text: saved.text, unsaved };
}

/** The list's exchanges as index lists: a question with the answers after it. */
function exchanges(list: readonly ChatHistoryEntry[]): number[][] {
  const groups: number[][] = [];
  list.forEach((entry, i) => {
    if (entry.role === "user" || groups.length === 0) groups.push([i]);
    else groups[groups.length - 1].push(i);
  });
  return groups;
}

/** The indices of the entries whose exchange alone gives a text longer than the limit. */
function tooLargeToSave(list: readonly ChatHistoryEntry[]): Set<number> {
  const tooLarge = new Set<number>();
  for (const group of exchanges(list)) {
    const text = JSON.stringify(group.map((i) => list[i]));
    if (text.length > maxChatHistoryChars) for (const i of group) tooLarge.add(i);
  }
  return tooLarge;
}

/** Drops the oldest tenth (at least one) until the text fits; gives how many went and the text. */
function dropOldest(list: readonly ChatHistoryEntry[]): { dropped: number; text: string } {
  let dropped = 0;
  let text = JSON.stringify(list);
  while (text.length > maxChatHistoryChars && dropped < list.length) {
    dropped += Math.max(1, Math.ceil((list.length - dropped) / 10));
    text = JSON.stringify(list.slice(dropped));
  }
  return { dropped, text };
}

/** The unsaved notice, and `note`, which raises it for entries left out for the first time. */
function createUnsavedNotice() {
  const notice = createPersistentStore(
    () => false,
    () => {},
  );
  const reported = new WeakSet<ChatHistoryEntry>();
  const note = (entries: readonly ChatHistoryEntry[]) => {
    const fresh = entries.filter((entry) => !reported.has(entry));
    for (const entry of fresh) reported.add(entry);
    if (fresh.length > 0) notice.set(true);
  };
  return { notice, note };
}

export function createChatHistoryStore(): ChatHistoryStore {
  let writable = true;
  let clears = 0;
  let plan: SavePlan | null = null; // the save under way
  const unsaved = createUnsavedNotice();
  const store = createPersistentStore<readonly ChatHistoryEntry[]>(
    () => parseStoredHistory(readHistory()),
    (list) => {
      if (!writable) return;
      try {
        const text = plan?.kept === list ? plan.text : JSON.stringify(list);
        window.localStorage.setItem(HISTORY_KEY, text);
      } catch {
        writable = false; // not shown; the list in memory keeps working
      }
    },
  );
  return {
    ...store,
    set(list) {
      if (!writable) return store.set(list);
      plan = trimForSaving(list);
      const { kept, unsaved: leftOut } = plan;
      store.set(kept);
      plan = null;
      unsaved.note(leftOut);
    },
    clear() {
      if (store.get().length === 0) return;
      clears += 1;
      store.set([]);
      unsaved.notice.set(false);
    },
    clears: () => clears,
    unsavedNotice: unsaved.notice,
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
export const dismissUnsavedNotice = () => chatHistoryStore.unsavedNotice.set(false);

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

/** Whether the panel should say that an exchange was too large to keep. */
export function useUnsavedNotice(store: ChatHistoryStore = chatHistoryStore) {
  return useStoreValue(store.unsavedNotice);
}
