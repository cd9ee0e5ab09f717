// The page-wide map from tab id to that tab's prompt editor: how the frame
// (and through it the templates) inserts text into an editor.

export interface PromptEditorHandle {
  /** Focuses the tab's editor and inserts at its caret; nothing while it has no editor. */
  insert(text: string): void;
}

const promptEditorRegistry = new Map<string, PromptEditorHandle>();

export function registerPromptEditor(tabId: string, handle: PromptEditorHandle): void {
  promptEditorRegistry.set(tabId, handle);
}

export function unregisterPromptEditor(tabId: string): void {
  promptEditorRegistry.delete(tabId);
}

export function getPromptEditor(tabId: string): PromptEditorHandle | undefined {
  return promptEditorRegistry.get(tabId);
}
