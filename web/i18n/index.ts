// The interface language and the message tables: every text the page shows
// is a key of these tables, with named placeholders such as {name}.
import { useCallback, useSyncExternalStore } from "react";
import { createPersistentStore, readStored, writeStored } from "../stores/persistentStore";
import { enMessages, type MessageKey } from "./en";
import { zhMessages } from "./zh";

export { enMessages, zhMessages, type MessageKey };

export type Locale = "en" | "zh";

export const LOCALE_KEY = "quarnel.locale";

export const messageTables: Record<Locale, Readonly<Record<string, string>>> = {
  en: enMessages,
  zh: zhMessages,
};

/** The current interface language, read once at start ("zh" or else "en"). */
export const localeStore = createPersistentStore<Locale>(
  () => (readStored(LOCALE_KEY) === "zh" ? "zh" : "en"),
  (locale) => writeStored(LOCALE_KEY, locale),
);

export const getLocale = (): Locale => localeStore.get();
export const setLocale = (locale: Locale): void => localeStore.set(locale);
export const subscribeLocale = (listener: () => void): (() => void) =>
  localeStore.subscribe(listener);

export type MessageParams = Record<string, string | number>;

function lookup(table: Readonly<Record<string, string>>, key: string): string | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

/**
 * The text of `key` in the locale's table, else in English, else the key
 * itself; then every {placeholder} that has a parameter is replaced in one
 * pass (a replaced value is never scanned again).
 */
export function translate(locale: Locale, key: string, params?: MessageParams): string {
  const text = lookup(messageTables[locale], key) ?? lookup(enMessages, key) ?? key;
  if (!params) return text;
  return text.replace(/\{([^{}]*)\}/g, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}

export type Translate = (key: MessageKey | (string & {}), params?: MessageParams) => string;

/** Subscribes the component to the locale; the result translates with the locale of this render. */
export function useTranslate(): Translate {
  const locale = useSyncExternalStore(subscribeLocale, getLocale, getLocale);
  return useCallback((key, params) => translate(locale, key, params), [locale]);
}
