// The offline command reference: the object that scripts/build-tldr-index
// generates from the tldr-pages data. It is its own chunk of the page's
// script, fetched once right after the first paint, so that the window
// shows before 3.7 million characters of data are parsed.
import { createPersistentStore, useStoreValue } from "../stores/persistentStore";

export interface CommandExample {
  desc: string;
  cmd: string;
}

export interface CommandEntry {
  desc: string;
  examples: CommandExample[];
}

export type CommandDictionary = Readonly<Record<string, CommandEntry>>;

// Held for the page's life, never stored: the page's script brings it.
const current = createPersistentStore<CommandDictionary | null>(
  () => null,
  () => {},
);
let sortedNames: readonly string[] = [];
let loading: Promise<CommandDictionary> | null = null;

/** Makes `dictionary` the reference (the loader, and tests with a small one). */
export function provideCommandDictionary(dictionary: CommandDictionary): void {
  sortedNames = Object.keys(dictionary).sort(compareCodeUnits);
  current.set(dictionary);
}

/** Plain UTF-16 code unit order: capitals before lower case, symbols and digits before letters. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The reference once it has arrived, else null. */
export function getCommandDictionary(): CommandDictionary | null {
  return current.get();
}

/** Every command name in code unit order (empty until the reference arrives). */
export function getSortedCommandNames(): readonly string[] {
  return sortedNames;
}

/** Whether `name` is a command of the reference (own keys only, never Object's). */
export function commandEntry(
  dictionary: CommandDictionary,
  name: string,
): CommandEntry | undefined {
  return Object.hasOwn(dictionary, name) ? dictionary[name] : undefined;
}

/** Fetches the reference's chunk once; every caller shares the one request. */
export function loadCommandDictionary(): Promise<CommandDictionary> {
  const arrived = current.get();
  if (arrived) return Promise.resolve(arrived);
  loading ??= import("./generated/commandDictionary.json").then(
    (module) => {
      provideCommandDictionary(module.default);
      return module.default;
    },
    (error: unknown) => {
      loading = null; // a later caller may try again
      throw error;
    },
  );
  return loading;
}

/** Starts the fetch after the next paint (a frame, then a task after it). */
export function loadCommandDictionaryAfterPaint(): void {
  requestAnimationFrame(() => setTimeout(() => void loadCommandDictionary().catch(logFailure), 0));
}

function logFailure(error: unknown): void {
  console.error("Could not load the command reference", error);
}

/** The reference for a component: null until it arrives, then re-renders once. */
export function useCommandDictionary(): CommandDictionary | null {
  return useStoreValue(current);
}
