// A stand-in for the markdown editor in unit tests: records what the prompt
// editor does with it. Each creation becomes ready at once unless the test
// holds it back (`holdReady`) and releases it with `ready`.
import type {
  CreateMarkdownEditor,
  MarkdownEditor,
  MarkdownEditorOptions,
  MarkdownEditorTheme,
} from "./markdownEditor";

export class FakeMarkdownEditor implements MarkdownEditor {
  value: string;
  theme: MarkdownEditorTheme;
  outline = false;
  focused = 0;
  destroyed = false;
  constructor(
    readonly host: HTMLElement,
    readonly options: MarkdownEditorOptions,
  ) {
    this.value = options.value;
    this.theme = options.theme;
  }
  getValue = () => this.value;
  setValue = (text: string) => void (this.value = text);
  insertValue = (text: string) => void (this.value += text);
  focus = () => void (this.focused += 1);
  setTheme = (theme: MarkdownEditorTheme) => void (this.theme = theme);
  showOutline = (show: boolean) => void (this.outline = show);
}

export interface FakeEditors {
  made: FakeMarkdownEditor[];
  /** While true, new editors wait for `ready`. */
  holdReady: boolean;
  ready(editor: FakeMarkdownEditor): void;
  create: CreateMarkdownEditor;
}

export function fakeEditors(): FakeEditors {
  const waiting = new Map<FakeMarkdownEditor, (e: MarkdownEditor) => void>();
  const fakes: FakeEditors = {
    made: [],
    holdReady: false,
    ready(editor) {
      waiting.get(editor)?.(editor);
      waiting.delete(editor);
    },
    create(host, options, onReady) {
      const editor = new FakeMarkdownEditor(host, options);
      fakes.made.push(editor);
      if (fakes.holdReady) waiting.set(editor, onReady);
      else onReady(editor);
      return { destroy: () => void (editor.destroyed = true) };
    },
  };
  return fakes;
}
