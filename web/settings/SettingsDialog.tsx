// The Settings dialog: three tabs of preferences. Most controls apply at
// once through the settings setters, so the window follows while the dialog
// is open; the three font controls wait for Save, and Cancel (or a click on
// the backdrop) drops only them.
import { useState, type ChangeEvent, type KeyboardEvent, type ReactNode } from "react";
import type { SettingsTab } from "../events/openSettings";
import { getLocale, setLocale, useTranslate, type Locale, type Translate } from "../i18n";
import {
  CUSTOM_FONT_CHOICE,
  editorFontChoices,
  fontChoiceForStack,
  getEditorFontSize,
  getTerminalFontSize,
  setAppTheme,
  setEditorFontFamily,
  setEditorFontSize,
  setLocalLookup,
  setRightClickPastePrompt,
  setRightClickPasteTerminal,
  setScreensaverMinutes,
  setSelectToCopyPrompt,
  setSelectToCopyTerminal,
  setTerminalFontSize,
  setTerminalTheme,
  setUpdatePopupEnabled,
  useAppTheme,
  useEditorFontFamily,
  useLocalLookup,
  useRightClickPastePrompt,
  useRightClickPasteTerminal,
  useScreensaverMinutes,
  useSelectToCopyPrompt,
  useSelectToCopyTerminal,
  useTerminalTheme,
  useUpdatePopupEnabled,
  type AppTheme,
  type TerminalTheme,
} from "../stores/settingsStore";
import { useBackdropClose } from "../ui/backdropClose";
import { useDialogFocus } from "../ui/useDialogFocus";
import "./settings.css";
import { FONT_SIZE_RANGE, previewFontSize, sizeToSave } from "./settingsForm";

export interface SettingsDialogProps {
  initialTab?: SettingsTab;
  onClose: () => void;
}

const tabs: { id: SettingsTab; label: string }[] = [
  { id: "general", label: "settings.tabGeneral" },
  { id: "appearance", label: "settings.tabAppearance" },
  { id: "editor", label: "settings.tabEditor" },
];

const screensaverChoices = [0, 1, 3, 5, 10, 30];

/** The font controls: held in the dialog until Save. */
interface FontDraft {
  terminalSize: string;
  choice: string;
  customStack: string;
  editorSize: string;
}

export function SettingsDialog({ initialTab, onClose }: SettingsDialogProps) {
  const t = useTranslate();
  const stack = useEditorFontFamily();
  const [tab, setTab] = useState<SettingsTab>(initialTab ?? "general");
  const [draft, setDraft] = useState<FontDraft>(() => ({
    terminalSize: String(getTerminalFontSize()),
    choice: fontChoiceForStack(stack),
    customStack: stack,
    editorSize: String(getEditorFontSize()),
  }));
  const edit = (patch: Partial<FontDraft>) => setDraft((d) => ({ ...d, ...patch }));

  const save = () => {
    const terminalSize = sizeToSave(draft.terminalSize);
    if (terminalSize !== undefined) setTerminalFontSize(terminalSize);
    const editorSize = sizeToSave(draft.editorSize);
    if (editorSize !== undefined) setEditorFontSize(editorSize);
    setEditorFontFamily(effectiveStack(draft));
    onClose();
  };
  const backdrop = useBackdropClose(onClose);
  const focus = useDialogFocus();
  // The tab row is one stop of the Tab key; the arrows pick the tab beside.
  const onTabKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (step === 0) return;
    e.preventDefault();
    const at = tabs.findIndex(({ id }) => id === tab);
    const next = tabs[(at + step + tabs.length) % tabs.length]!.id;
    setTab(next);
    document.getElementById(`${focus.titleId}-${next}`)?.focus();
  };

  return (
    <div className="modal-backdrop" {...backdrop}>
      <div className="modal settings-modal" role="dialog" aria-modal="true" {...focus.dialogProps}>
        <h3 id={focus.titleId}>{t("settings.title")}</h3>
        <div className="settings-tabs" role="tablist" onKeyDown={onTabKeyDown}>
          {tabs.map(({ id, label }) => (
            <button
              key={id}
              id={`${focus.titleId}-${id}`}
              type="button"
              role="tab"
              aria-selected={tab === id}
              tabIndex={tab === id ? 0 : -1}
              className={tab === id ? "settings-tab active" : "settings-tab"}
              onClick={() => setTab(id)}
            >
              {t(label)}
            </button>
          ))}
        </div>
        <div role="tabpanel" className="settings-panel" aria-labelledby={`${focus.titleId}-${tab}`}>
          {tab === "general" && <GeneralTab t={t} />}
          {tab === "appearance" && <AppearanceTab t={t} draft={draft} edit={edit} />}
          {tab === "editor" && <EditorTab t={t} draft={draft} edit={edit} />}
        </div>
        <div className="modal-actions">
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn btn-primary" onClick={save}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </div>
  );
}

function effectiveStack(draft: FontDraft): string {
  if (draft.choice === CUSTOM_FONT_CHOICE) return draft.customStack;
  return editorFontChoices.find((c) => c.key === draft.choice)?.stack ?? draft.customStack;
}

function Checkbox(props: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="settings-checkbox">
      <input
        type="checkbox"
        checked={props.checked}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span>{props.label}</span>
    </label>
  );
}

function Field({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label>
      {label}
      {children}
    </label>
  );
}

function GeneralTab({ t }: { t: Translate }) {
  const [locale, setShownLocale] = useState<Locale>(getLocale);
  const minutes = useScreensaverMinutes();
  const chooseLocale = (e: ChangeEvent<HTMLSelectElement>) => {
    const next = e.target.value === "zh" ? "zh" : "en";
    setShownLocale(next);
    setLocale(next);
  };
  return (
    <>
      <Field label={t("settings.language")}>
        <select value={locale} onChange={chooseLocale}>
          <option value="en">English</option>
          <option value="zh">简体中文</option>
        </select>
      </Field>
      <Checkbox
        label={t("settings.localLookup")}
        checked={useLocalLookup()}
        onChange={setLocalLookup}
      />
      <Checkbox
        label={t("settings.updatePopup")}
        checked={useUpdatePopupEnabled()}
        onChange={setUpdatePopupEnabled}
      />
      <Field label={t("settings.screensaver")}>
        <select value={minutes} onChange={(e) => setScreensaverMinutes(Number(e.target.value))}>
          {screensaverChoices.map((m) => (
            <option key={m} value={m}>
              {m === 0
                ? t("settings.screensaverOff")
                : t("settings.screensaverMinutes", { min: m })}
            </option>
          ))}
        </select>
      </Field>
      <div className="settings-section-title">{t("settings.mouseTitle")}</div>
      <Checkbox
        label={t("settings.selectToCopyTerminal")}
        checked={useSelectToCopyTerminal()}
        onChange={setSelectToCopyTerminal}
      />
      <Checkbox
        label={t("settings.selectToCopyPrompt")}
        checked={useSelectToCopyPrompt()}
        onChange={setSelectToCopyPrompt}
      />
      <Checkbox
        label={t("settings.rightClickTerminal")}
        checked={useRightClickPasteTerminal()}
        onChange={setRightClickPasteTerminal}
      />
      <Checkbox
        label={t("settings.rightClickPrompt")}
        checked={useRightClickPastePrompt()}
        onChange={setRightClickPastePrompt}
      />
      <div className="settings-hint">{t("settings.rightClickHint")}</div>
    </>
  );
}

interface DraftProps {
  t: Translate;
  draft: FontDraft;
  edit: (patch: Partial<FontDraft>) => void;
}

/**
 * A number box for a font size. It is left uncontrolled: a number box reports
 * text it cannot read as "" (which would save the minimum), so such text is
 * recorded as "NaN" instead, and Save leaves that size as it was.
 */
function SizeBox({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  return (
    <input
      type="number"
      min={FONT_SIZE_RANGE.min}
      max={FONT_SIZE_RANGE.max}
      step={1}
      defaultValue={value === "NaN" ? "" : value}
      onChange={(e) => onChange(e.target.validity?.badInput ? "NaN" : e.target.value)}
    />
  );
}

function AppearanceTab({ t, draft, edit }: DraftProps) {
  const theme = useAppTheme();
  const terminalTheme = useTerminalTheme();
  return (
    <>
      <Field label={t("settings.theme")}>
        <select value={theme} onChange={(e) => setAppTheme(e.target.value as AppTheme)}>
          <option value="dark">{t("settings.themeDark")}</option>
          <option value="light">{t("settings.themeLight")}</option>
        </select>
      </Field>
      <Field label={t("settings.terminalTheme")}>
        <select
          value={terminalTheme}
          onChange={(e) => setTerminalTheme(e.target.value as TerminalTheme)}
        >
          <option value="follow">{t("settings.terminalThemeFollow")}</option>
          <option value="dark">{t("settings.terminalThemeDark")}</option>
          <option value="light">{t("settings.terminalThemeLight")}</option>
        </select>
      </Field>
      <Field label={`${t("settings.fontSize")} ${t("settings.fontSizeHint", FONT_SIZE_RANGE)}`}>
        <SizeBox value={draft.terminalSize} onChange={(v) => edit({ terminalSize: v })} />
      </Field>
    </>
  );
}

function EditorTab({ t, draft, edit }: DraftProps) {
  const custom = draft.choice === CUSTOM_FONT_CHOICE;
  return (
    <>
      <Field label={t("settings.editorFont")}>
        <select value={draft.choice} onChange={(e) => edit({ choice: e.target.value })}>
          {editorFontChoices.map((c) => (
            <option key={c.key} value={c.key} style={{ fontFamily: c.stack }}>
              {c.label}
            </option>
          ))}
          <option value={CUSTOM_FONT_CHOICE}>{t("settings.fontCustom")}</option>
        </select>
      </Field>
      {custom && (
        <Field label={t("settings.editorFont")}>
          <input
            value={draft.customStack}
            placeholder="'JetBrains Mono', Consolas, monospace"
            spellCheck={false}
            onChange={(e) => edit({ customStack: e.target.value })}
          />
        </Field>
      )}
      <Field
        label={`${t("settings.editorFontSize")} (${FONT_SIZE_RANGE.min}–${FONT_SIZE_RANGE.max})`}
      >
        <SizeBox value={draft.editorSize} onChange={(v) => edit({ editorSize: v })} />
      </Field>
      <div className="settings-preview-label">{t("settings.fontPreview")}</div>
      <div
        className="settings-font-preview"
        style={{
          fontFamily: effectiveStack(draft),
          fontSize: `${previewFontSize(draft.editorSize)}px`,
        }}
      >
        {t("settings.fontPreviewText")}
      </div>
    </>
  );
}
