// The sidebar's local answer: finds a command named in a question and turns
// its reference entry into a Markdown answer.
import { commandEntry, type CommandDictionary, type CommandExample } from "./commandDictionary";

/** Words that never count as a command name in a question. */
export const lookupStopWords: readonly string[] = [
  "how",
  "to",
  "use",
  "what",
  "the",
  "a",
  "an",
  "is",
  "are",
  "do",
  "does",
  "i",
  "in",
  "on",
  "of",
  "for",
  "with",
  "can",
  "you",
  "me",
  "my",
  "it",
  "this",
  "that",
  "command",
  "commands",
  "linux",
  "please",
  "tell",
  "about",
  "using",
  "used",
  "and",
  "or",
  "not",
  "when",
  "which",
  "show",
  "list",
];

const stopWords = new Set(lookupStopWords);
const wordPattern = /[a-z][a-z0-9._+-]*/g;

export interface CommandHit {
  name: string;
  desc: string;
  examples: CommandExample[];
}

/**
 * The command that a question names, or null. Of several, the one whose text
 * first occurs anywhere in the lower-cased question wins (a plain search,
 * which may find it inside an earlier word); longer names first on ties.
 */
export function findCommandInQuestion(
  question: string,
  dictionary: CommandDictionary,
): CommandHit | null {
  const lowered = question.toLowerCase();
  const words = new Set(lowered.match(wordPattern) ?? []);
  const names = Array.from(words).filter(
    (word) => !stopWords.has(word) && commandEntry(dictionary, word) !== undefined,
  );
  if (names.length === 0) return null;
  const ranked = names
    .map((name) => ({ name, at: lowered.indexOf(name) }))
    .sort((a, b) => a.at - b.at || b.name.length - a.name.length);
  const name = ranked[0].name;
  const entry = commandEntry(dictionary, name)!;
  return { name, desc: entry.desc, examples: entry.examples };
}

/** The bold name and description, then each example as a list item over a bash block. */
export function formatCommandAnswer(hit: CommandHit): string {
  const lines = [`**${hit.name}** — ${hit.desc}`, ""];
  for (const example of hit.examples) {
    lines.push(`- ${example.desc}:`, "", "```bash", example.cmd, "```", "");
  }
  return lines.join("\n").trim();
}
