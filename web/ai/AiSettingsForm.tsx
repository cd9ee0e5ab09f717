// The sidebar's AI settings: service address, model and key (saved with
// Save Settings) and the "Use AI model" switch (stored at once).
import { useTranslate } from "../i18n";
import { setAiModelEnabled, useAiModelEnabled } from "../stores/settingsStore";

export interface AiSettingsFormProps {
  baseUrl: string;
  model: string;
  apiKeyInput: string;
  hasKey: boolean;
  onBaseUrl: (text: string) => void;
  onModel: (text: string) => void;
  onApiKey: (text: string) => void;
  onSave: () => void;
}

export function AiSettingsForm(props: AiSettingsFormProps) {
  const t = useTranslate();
  const modelEnabled = useAiModelEnabled();
  return (
    <div className="ai-settings">
      <label>
        {t("ai.baseUrl")}
        <input
          value={props.baseUrl}
          placeholder="https://api.openai.com/v1 or https://api.deepseek.com/v1"
          spellCheck={false}
          onChange={(e) => props.onBaseUrl(e.target.value)}
        />
      </label>
      <label>
        {t("ai.model")}
        <input
          value={props.model}
          placeholder="gpt-4o-mini or deepseek-chat"
          spellCheck={false}
          onChange={(e) => props.onModel(e.target.value)}
        />
      </label>
      <label>
        {t("ai.apiKey")}
        {props.hasKey && t("ai.apiKeySaved")}
        <input
          type="password"
          value={props.apiKeyInput}
          placeholder="sk-..."
          autoComplete="off"
          onChange={(e) => props.onApiKey(e.target.value)}
        />
      </label>
      <label className="settings-checkbox">
        <input
          type="checkbox"
          checked={modelEnabled}
          onChange={(e) => setAiModelEnabled(e.target.checked)}
        />
        {t("ai.useModel")}
      </label>
      <button type="button" className="btn btn-primary" onClick={props.onSave}>
        {t("ai.saveSettings")}
      </button>
    </div>
  );
}
