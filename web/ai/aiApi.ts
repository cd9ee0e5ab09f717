// Wrappers of the three AI commands. Each resolves with the command's JSON
// answer or rejects with its error text. The service key goes to the back
// end only when it is saved and never comes back.
import { invoke } from "../host";

/** One turn of a conversation as the chat command takes it. */
export interface ChatMessage {
  role: string;
  content: string;
}

export interface AiConfigView {
  baseUrl: string;
  model: string;
  hasKey: boolean;
}

export function aiGetConfig(): Promise<AiConfigView> {
  return invoke<AiConfigView>("ai_get_config");
}

/** A null key keeps the stored one. */
export function aiSaveConfig(baseUrl: string, model: string, apiKey: string | null): Promise<null> {
  return invoke<null>("ai_save_config", { baseUrl, model, apiKey });
}

/** The service's reply text. */
export function aiChat(baseUrl: string, model: string, messages: ChatMessage[]): Promise<string> {
  return invoke<string>("ai_chat", { baseUrl, model, messages });
}
