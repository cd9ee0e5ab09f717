// The slices that App mounts and how it reaches the terminals and the prompt
// editors. Each slot takes the props its component declares; a slot left
// empty (App's tests leave most of them so) leaves its place empty.
import type { ComponentType } from "react";
import { AiPanel, type AiPanelProps } from "../ai/AiPanel";
import { CommandsDialog, type CommandsDialogProps } from "../ai/CommandsDialog";
import { LoginDialog, type LoginDialogProps } from "../profiles/LoginDialog";
import { ProfileEditor, type ProfileEditorProps } from "../profiles/ProfileEditor";
import { emptyProfileForm } from "../profiles/profileForm";
import { SessionList, type SessionListProps } from "../profiles/SessionList";
import { getPromptEditor, type PromptEditorHandle } from "../prompt/promptEditorRegistry";
import { TemplatesPanel, type TemplatesPanelProps } from "../prompt/TemplatesPanel";
import { Screensaver } from "../screensaver/Screensaver";
import { SettingsDialog, type SettingsDialogProps } from "../settings/SettingsDialog";
import { SftpPanel, type SftpPanelProps } from "../sftp/SftpPanel";
import { getTerminal, onTerminalsChanged, type TerminalHandle } from "../terminal/terminalRegistry";
import { TerminalView, type TerminalViewProps } from "../terminal/TerminalView";
import { AboutDialog, type AboutDialogProps } from "../update/AboutDialog";
import { UpdateDialog, type UpdateDialogProps } from "../update/UpdateDialog";
import { checkUpdate } from "../update/updateApi";
import type { ProfileForm, UpdateInfo } from "./types";

/** A tab's terminal as App uses it: the part of the registry's handle it reads. */
export type TerminalHandleView = Pick<
  TerminalHandle,
  "sessionId" | "connected" | "sendCode" | "getSelection"
>;

/** How App reaches the terminals: the two registries. */
export interface TerminalAccess {
  getTerminal: (tabId: string) => TerminalHandleView | undefined;
  /** Calls the listener whenever a terminal comes, goes, connects or drops; returns its removal. */
  onTerminalsChanged?: typeof onTerminalsChanged;
  getPromptEditor?: (tabId: string) => PromptEditorHandle | undefined;
  /** Puts the keyboard's focus into a tab's terminal. */
  focusTerminal?: (tabId: string) => void;
}

export interface AppSlots {
  SessionList?: ComponentType<SessionListProps>;
  TemplatesPanel?: ComponentType<TemplatesPanelProps>;
  SftpPanel?: ComponentType<SftpPanelProps>;
  TerminalView?: ComponentType<TerminalViewProps>;
  AiPanel?: ComponentType<AiPanelProps>;
  ProfileEditor?: ComponentType<ProfileEditorProps>;
  LoginDialog?: ComponentType<LoginDialogProps>;
  SettingsDialog?: ComponentType<SettingsDialogProps>;
  AboutDialog?: ComponentType<AboutDialogProps>;
  UpdateDialog?: ComponentType<UpdateDialogProps>;
  CommandsDialog?: ComponentType<CommandsDialogProps>;
  Screensaver?: ComponentType;
  terminals?: TerminalAccess;
  /** The update check (manual flag) that App runs once, 10 s after start. */
  checkUpdate?: (manual: boolean) => Promise<UpdateInfo>;
  /** A fresh copy of the profile editor's empty form. */
  emptyProfileForm?: () => ProfileForm;
}

/** The page's slots: every slice. */
export const mountedSlots: AppSlots = {
  SessionList,
  TemplatesPanel,
  SftpPanel,
  ProfileEditor,
  AiPanel,
  CommandsDialog,
  LoginDialog,
  TerminalView,
  SettingsDialog,
  Screensaver,
  AboutDialog,
  UpdateDialog,
  checkUpdate,
  terminals: {
    getTerminal,
    onTerminalsChanged,
    getPromptEditor,
    focusTerminal: (tabId) => getTerminal(tabId)?.term.focus(),
  },
  emptyProfileForm,
};
