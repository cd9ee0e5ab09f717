// Syntax highlighting of code blocks: the highlighter's core with the five
// languages that answers use, not its full bundle.
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import json from "highlight.js/lib/languages/json";
import python from "highlight.js/lib/languages/python";
import shell from "highlight.js/lib/languages/shell";
import yaml from "highlight.js/lib/languages/yaml";

hljs.registerLanguage("bash", bash);
hljs.registerLanguage("shell", shell);
hljs.registerLanguage("python", python);
hljs.registerLanguage("json", json);
hljs.registerLanguage("yaml", yaml);

/** Fence words mapped before the highlighter's own lookup (no word means bash). */
export const codeLanguageAliases: Readonly<Record<string, string>> = {
  "": "bash",
  sh: "bash",
  zsh: "bash",
  py: "python",
  yml: "yaml",
};

/** Highlighted HTML of `code`; plain escaped text for a language it does not know. */
export function highlightCode(code: string, lang: string): string {
  const language = Object.hasOwn(codeLanguageAliases, lang) ? codeLanguageAliases[lang] : lang;
  if (hljs.getLanguage(language))
    return hljs.highlight(code, { language, ignoreIllegals: true }).value;
  return escapeHtml(code);
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}
