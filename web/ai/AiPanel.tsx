// The right sidebar: the AI settings, the conversation and the question
// box. A question is answered from the command reference when local lookup
// is on and it names a known command, else by the configured service when
// the model is on, else with a fixed reply.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { getLocale, translate, useTranslate } from "../i18n";
import { useAiModelEnabled, useLocalLookup } from "../stores/settingsStore";
import { trimWhiteSpace } from "../lib/text";
import { aiChat, aiGetConfig, aiSaveConfig } from "./aiApi";
import "./ai.css";
import { AiMessages } from "./AiMessages";
import { AiSettingsForm } from "./AiSettingsForm";
import {
  appendReply,
  chatHistoryClears,
  clearChatHistory,
  dismissUnsavedNotice,
  getChatHistory,
  setChatHistory,
  useChatHistory,
  useUnsavedNotice,
} from "./chatHistoryStore";
import { chatMessages, dictionaryForLookup, localExchange, modelOffExchange } from "./conversation";

export interface AiPanelProps {
  /** True when the text was written to the active tab's session. */
  onSendToTerminal: (text: string) => boolean | Promise<boolean>;
  getTerminalSelection: () => string;
  onCollapse: () => void;
}

/** Whether the component is still mounted (for answers that arrive later). */
function useMounted(): { current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);
  return mounted;
}

export function AiPanel({ onSendToTerminal, getTerminalSelection, onCollapse }: AiPanelProps) {
  const t = useTranslate();
  const history = useChatHistory();
  const unsaved = useUnsavedNotice();
  const localLookup = useLocalLookup();
  const modelEnabled = useAiModelEnabled();
  const [baseUrl, setBaseUrl] = useState("");
  const [model, setModel] = useState("");
  const [apiKeyInput, setApiKeyInput] = useState("");
  const [hasKey, setHasKey] = useState(false);
  const [showSettings, setShowSettings] = useState(false);
  const [questionInput, setQuestionInput] = useState("");
  const [pending, setPending] = useState(false);
  const [errorText, setErrorText] = useState("");
  // The unsaved notice goes with the error line: the next ask or save clears both.
  const clearError = () => {
    setErrorText("");
    dismissUnsavedNotice();
  };
  const mounted = useMounted();
  const busy = useRef(false); // a question being answered (pending, or waiting for the reference)

  useEffect(() => {
    aiGetConfig().then(
      (view) => {
        if (!mounted.current) return;
        setBaseUrl(view.baseUrl);
        setModel(view.model);
        setHasKey(view.hasKey);
        if (view.baseUrl === "") setShowSettings(true);
      },
      () => {},
    );
  }, [mounted]);

  const saveSettings = async () => {
    try {
      await aiSaveConfig(baseUrl, model, apiKeyInput === "" ? null : apiKeyInput);
      if (!mounted.current) return;
      if (apiKeyInput !== "") {
        setHasKey(true);
        setApiKeyInput("");
      }
      clearError();
      setShowSettings(false);
    } catch (err) {
      if (mounted.current) setErrorText(String(err));
    }
  };

  const askModel = async (question: string, append: boolean) => {
    if (busy.current) return;
    if (baseUrl === "" || model === "" || !hasKey) {
      setErrorText(t("ai.needConfig"));
      setShowSettings(true);
      return;
    }
    clearError();
    const clearsWhenSent = chatHistoryClears();
    const conversation = append
      ? [...getChatHistory(), { role: "user" as const, content: question }]
      : getChatHistory();
    if (append) {
      setChatHistory(conversation);
      setQuestionInput("");
    }
    busy.current = true;
    setPending(true);
    try {
      const reply = await aiChat(baseUrl, model, chatMessages(conversation));
      appendReply({ role: "assistant", content: reply }, clearsWhenSent);
    } catch (err) {
      if (mounted.current) setErrorText(String(err));
    } finally {
      busy.current = false;
      if (mounted.current) setPending(false);
    }
  };

  const ask = async (text: string) => {
    if (trimWhiteSpace(text) === "" || busy.current) return;
    if (localLookup) {
      busy.current = true;
      const dictionary = await dictionaryForLookup();
      busy.current = false;
      const exchange = dictionary && localExchange(text, dictionary);
      if (exchange) {
        clearError();
        setChatHistory([...getChatHistory(), ...exchange]);
        setQuestionInput("");
        return;
      }
    }
    if (modelEnabled) return askModel(text, true);
    clearError();
    setChatHistory([...getChatHistory(), ...modelOffExchange(text)]);
    setQuestionInput("");
  };

  // The message list gets handlers that never change, so typing in the
  // question box does not redraw it (and highlight every code block again).
  const latest = useRef({ onSendToTerminal, askModel });
  latest.current = { onSendToTerminal, askModel };
  const sendCode = useCallback((code: string) => latest.current.onSendToTerminal(code), []);
  const askAnyway = useCallback(
    (question: string) => void latest.current.askModel(question, false),
    [],
  );

  const explainSelection = () => {
    const selection = trimWhiteSpace(getTerminalSelection());
    if (selection === "") setErrorText(t("ai.noSelection"));
    else void ask(translate(getLocale(), "ai.explainPrompt", { selection }));
  };

  const onQuestionKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    void ask(questionInput);
  };

  return (
    <div className="ai-panel">
      <AiHeader
        canClear={history.length > 0}
        onCollapse={onCollapse}
        onToggleSettings={() => setShowSettings((shown) => !shown)}
      />
      {showSettings && (
        <AiSettingsForm
          baseUrl={baseUrl}
          model={model}
          apiKeyInput={apiKeyInput}
          hasKey={hasKey}
          onBaseUrl={setBaseUrl}
          onModel={setModel}
          onApiKey={setApiKeyInput}
          onSave={() => void saveSettings()}
        />
      )}
      {errorText !== "" && <div className="error-banner">{errorText}</div>}
      {unsaved && <div className="error-banner">{t("ai.tooLargeToKeep")}</div>}
      <AiMessages
        history={history}
        pending={pending}
        modelEnabled={modelEnabled}
        onSend={sendCode}
        onAskAnyway={askAnyway}
      />
      <div className="ai-input-row">
        <button
          type="button"
          className="btn btn-small"
          disabled={pending}
          onClick={explainSelection}
        >
          {t("ai.explainSelection")}
        </button>
      </div>
      <div className="ai-input-row">
        <textarea
          rows={3}
          value={questionInput}
          placeholder={t("ai.inputPlaceholder")}
          onChange={(e) => setQuestionInput(e.target.value)}
          onKeyDown={onQuestionKey}
        />
        <button
          type="button"
          className="btn btn-primary"
          disabled={pending}
          onClick={() => void ask(questionInput)}
        >
          {t("common.send")}
        </button>
      </div>
    </div>
  );
}

interface AiHeaderProps {
  canClear: boolean;
  onCollapse: () => void;
  onToggleSettings: () => void;
}

function AiHeader({ canClear, onCollapse, onToggleSettings }: AiHeaderProps) {
  const t = useTranslate();
  return (
    <div className="ai-header">
      <span className="ai-header-title">
        <button
          type="button"
          className="sidebar-tab-btn sidebar-tab-toggle"
          title={t("sidebar.collapse")}
          aria-label={t("sidebar.collapseRight")}
          onClick={onCollapse}
        >
          ▶
        </button>
        <span>{t("ai.title")}</span>
      </span>
      <span className="ai-header-actions">
        <button
          type="button"
          className="btn btn-small"
          disabled={!canClear}
          onClick={clearChatHistory}
        >
          {t("ai.clear")}
        </button>
        <button type="button" className="btn btn-small" onClick={onToggleSettings}>
          {t("ai.settings")}
        </button>
      </span>
    </div>
  );
}
