// The steps of answering a question that need no component: the local
// answer from the command reference, the fixed reply, and the messages sent
// to the service.
import { getLocale, translate } from "../i18n";
import type { ChatMessage } from "./aiApi";
import type { ChatHistoryEntry } from "./chatHistoryStore";
import {
  getCommandDictionary,
  loadCommandDictionary,
  type CommandDictionary,
} from "./commandDictionary";
import { findCommandInQuestion, formatCommandAnswer } from "./commandLookup";

/** The reference for a lookup; the first question may have to wait for its chunk. */
export async function dictionaryForLookup(): Promise<CommandDictionary | null> {
  return getCommandDictionary() ?? loadCommandDictionary().catch(() => null);
}

/** The question and its local answer, or null when it names no known command. */
export function localExchange(
  question: string,
  dictionary: CommandDictionary,
): ChatHistoryEntry[] | null {
  const hit = findCommandInQuestion(question, dictionary);
  if (!hit) return null;
  return [
    { role: "user", content: question },
    { role: "assistant", content: formatCommandAnswer(hit), local: true, question },
  ];
}

/** The question and the reply that says the model is off, in the language of this moment. */
export function modelOffExchange(question: string): ChatHistoryEntry[] {
  return [
    { role: "user", content: question },
    { role: "assistant", content: translate(getLocale(), "ai.llmDisabledMiss") },
  ];
}

/** The system message in the current language, then the whole conversation as role and content. */
export function chatMessages(conversation: readonly ChatHistoryEntry[]): ChatMessage[] {
  const system: ChatMessage = {
    role: "system",
    content: translate(getLocale(), "ai.systemPrompt"),
  };
  return [system, ...conversation.map(({ role, content }) => ({ role, content }))];
}
