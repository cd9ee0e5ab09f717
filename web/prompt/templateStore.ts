// Prompt templates: named texts kept in creation order (an edited template
// keeps its place), mirrored in local storage. Each change replaces the
// list, writes it through and then notifies the subscribers.
import { trimWhiteSpace } from "../lib/text";
import { jsonListStore, useStoreValue } from "../stores/persistentStore";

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

/** A stored record as a template; anything malformed is dropped, record by record. */
function readTemplate(value: unknown): PromptTemplate | null {
  if (typeof value !== "object" || value === null) return null;
  const { id, name, content } = value as Record<string, unknown>;
  return typeof id === "string" && typeof name === "string" && typeof content === "string"
    ? { id, name, content }
    : null;
}

const store = jsonListStore(TEMPLATES_KEY, readTemplate);

/** Writes the list, then notifies; a refused write notifies no one. */
export const saveTemplates = store.set;

export const getTemplates = store.get;

/** Adds a listener of every change; the result removes it. */
export const subscribeTemplates = store.subscribe;

export function useTemplates(): PromptTemplate[] {
  return useStoreValue(store);
}

/** Updates the template with the input's id in its place, or appends a new one. */
export function upsertTemplate(input: TemplateInput): PromptTemplate {
  const templates = store.get();
  const fields = { name: trimWhiteSpace(input.name), content: input.content };
  const index = input.id === undefined ? -1 : templates.findIndex((t) => t.id === input.id);
  if (index < 0) {
    const created = { id: crypto.randomUUID(), ...fields };
    store.set([...templates, created]);
    return created;
  }
  const updated = { id: templates[index].id, ...fields };
  store.set(templates.map((t, i) => (i === index ? updated : t)));
  return updated;
}

export function deleteTemplate(id: string): void {
  store.set(store.get().filter((t) => t.id !== id));
}
