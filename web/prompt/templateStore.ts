// Prompt templates: named texts kept in creation order (an edited template
// keeps its place), mirrored in local storage. Each change replaces the
// list, writes it through and then notifies the subscribers.
import { useSyncExternalStore } from "react";
import { trimWhiteSpace } from "../lib/text";

export interface PromptTemplate {
  id: string;
  /** Stored trimmed. */
  name: string;
  /** Stored exactly as entered. */
  content: string;
}

export interface TemplateInput {
  id?: string;
  name: string;
  content: string;
}

export const TEMPLATES_KEY = "quarnel.promptTemplates";

function isTemplate(value: unknown): value is PromptTemplate {
  if (typeof value !== "object" || value === null) return false;
  const t = value as Record<string, unknown>;
  return typeof t.id === "string" && typeof t.name === "string" && typeof t.content === "string";
}

/** Reads the stored list; anything malformed is dropped, record by record. */
export function loadTemplates(): PromptTemplate[] {
  const stored = window.localStorage.getItem(TEMPLATES_KEY);
  if (!stored) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isTemplate).map(({ id, name, content }) => ({ id, name, content }));
}

let templates: PromptTemplate[] = loadTemplates();
const listeners = new Set<() => void>();

/** Writes the list, then notifies; a refused write notifies no one. */
export function saveTemplates(next: PromptTemplate[]): void {
  templates = next;
  window.localStorage.setItem(TEMPLATES_KEY, JSON.stringify(next));
  for (const listener of Array.from(listeners)) listener();
}

export function getTemplates(): PromptTemplate[] {
  return templates;
}

/** Adds a listener of every change; the result removes it. */
export function subscribeTemplates(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function useTemplates(): PromptTemplate[] {
  return useSyncExternalStore(subscribeTemplates, getTemplates, getTemplates);
}

/** Updates the template with the input's id in its place, or appends a new one. */
export function upsertTemplate(input: TemplateInput): PromptTemplate {
  const fields = { name: trimWhiteSpace(input.name), content: input.content };
  const index = input.id === undefined ? -1 : templates.findIndex((t) => t.id === input.id);
  if (index < 0) {
    const created = { id: crypto.randomUUID(), ...fields };
    saveTemplates([...templates, created]);
    return created;
  }
  const updated = { id: templates[index].id, ...fields };
  saveTemplates(templates.map((t, i) => (i === index ? updated : t)));
  return updated;
}

export function deleteTemplate(id: string): void {
  saveTemplates(templates.filter((t) => t.id !== id));
}
