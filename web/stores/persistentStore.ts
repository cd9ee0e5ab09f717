// A small observable value with a loader and a saver: the base of every
// front-end preference and of every other value the page's components
// follow (the prompt history and templates, the AI conversation, the command
// reference). The value is loaded once, when the store is made.
import { useSyncExternalStore } from "react";

export interface PersistentStore<T> {
  get(): T;
  /**
   * Replaces the value unless it is the same (Object.is); saves, then
   * notifies. A save that throws leaves the new value in place, notifies no
   * one and passes the error on.
   */
  set(value: T): void;
  /** Adds a listener; the result removes it. Listeners run in the order added. */
  subscribe(listener: () => void): () => void;
}

export function createPersistentStore<T>(
  load: () => T,
  save: (value: T) => void,
): PersistentStore<T> {
  let value = load();
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      save(next);
      for (const listener of Array.from(listeners)) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** Subscribes the calling component to a store and returns its value. */
export function useStoreValue<T>(store: PersistentStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

// Local-storage helpers shared by the stores of the shell.

export function readStored(key: string): string | null {
  return window.localStorage.getItem(key);
}

export function writeStored(key: string, text: string): void {
  window.localStorage.setItem(key, text);
}

/** A stored JSON array; no text, text that is not JSON, or JSON of another kind give []. */
export function parseStoredArray(text: string | null): unknown[] {
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

/**
 * A list kept as JSON text under `key`, written whole on each change. `read`
 * turns each stored element into an item, or null to drop it; text that is
 * not a JSON array reads as the empty list.
 */
export function jsonListStore<T>(
  key: string,
  read: (element: unknown) => T | null,
): PersistentStore<T[]> {
  return createPersistentStore(
    () => parseStoredArray(readStored(key)).flatMap((element) => read(element) ?? []),
    (list) => writeStored(key, JSON.stringify(list)),
  );
}

/** A text setting: `read` turns the stored text (or null) into the value. */
export function textStore<T extends string>(
  key: string,
  read: (stored: string | null) => T,
): PersistentStore<T> {
  return createPersistentStore(
    () => read(readStored(key)),
    (value) => writeStored(key, value),
  );
}

/**
 * A bool setting written as "1" / "0". With default true only "0" reads as
 * false; with default false only "1" reads as true.
 */
export function boolStore(key: string, fallback: boolean): PersistentStore<boolean> {
  return createPersistentStore(
    () => {
      const stored = readStored(key);
      return fallback ? stored !== "0" : stored === "1";
    },
    (value) => writeStored(key, value ? "1" : "0"),
  );
}

/**
 * A numeric setting: the stored text (or the default's text when nothing is
 * stored) goes through the usual text-to-number conversion and the clamp.
 */
export function numberStore(
  key: string,
  fallback: number,
  clamp: (value: number) => number,
): PersistentStore<number> {
  return createPersistentStore(
    () => clamp(Number(readStored(key) ?? String(fallback))),
    (value) => writeStored(key, String(value)),
  );
}
