// The slices that App mounts, and the props App hands each of them. A slice
// plugs in by adding its component (or access object) to `mountedSlots`;
// until then App leaves its place empty.
import type { ComponentType } from "react";
import { AiPanel } from "../ai/AiPanel";
import { CommandsDialog } from "../ai/CommandsDialog";
import { LoginDialog } from "../profiles/LoginDialog";
import { ProfileEditor } from "../profiles/ProfileEditor";
import { emptyProfileForm } from "../profiles/profileForm";
import { SessionList } from "../profiles/SessionList";
import { getPromptEditor } from "../prompt/promptEditorRegistry";
import { TemplatesPanel } from "../prompt/TemplatesPanel";
import { Screensaver } from "../screensaver/Screensaver";
import { SettingsDialog } from "../settings/SettingsDialog";
import { AboutDialog } from "../update/AboutDialog";
import { UpdateDialog } from "../update/UpdateDialog";
import { checkUpdate } from "../update/updateApi";
import { SftpPanel } from "../sftp/SftpPanel";
import { getTerminal, onTerminalsChanged } from "../terminal/terminalRegistry";
import { TerminalView } from "../terminal/TerminalView";
import { wrapForShell } from "../terminal/wrapForShell";
import type { LoginInput, ProfileForm, ProfileSummary, SettingsTab, UpdateInfo } from "./types";

export interface SessionListProps {
  onConnect: (profile: ProfileSummary) => void;
  refreshKey: number;
}

export interface TemplatesPanelProps {
  onInsert: (text: string) => void;
  canInsert: boolean;
}

export interface SftpPanelProps {
  activeTabId: string | null;
}

export interface TerminalViewProps {
  tabId: string;
  profile: ProfileSummary;
  login?: LoginInput;
  active: boolean;
}

export interface AiPanelProps {
  /** True when the text was written to the active tab's session. */
  onSendToTerminal: (text: string) => boolean;
  getTerminalSelection: () => string;
  onCollapse: () => void;
}

export interface ProfileEditorProps {
  initial: ProfileForm;
  onClose: () => void;
  onSaved: (saved: unknown) => void;
}

export interface LoginDialogProps {
  profile: ProfileSummary;
  onClose: () => void;
  onSubmit: (login: LoginInput) => void;
}

export interface SettingsDialogProps {
  initialTab?: SettingsTab;
  onClose: () => void;
}

export interface AboutDialogProps {
  autoCheck: boolean;
  onUpdateFound: (info: UpdateInfo) => void;
  onClose: () => void;
}

export interface UpdateDialogProps {
  info: UpdateInfo;
  onClose: () => void;
}

export interface CommandsDialogProps {
  /** True when the text was written to the active tab's session. */
  onSend: (text: string) => boolean;
  canSend: boolean;
  onClose: () => void;
}

/** A tab's terminal as App uses it (the terminal registry's handle). */
export interface TerminalHandleView {
  sessionId: string | null;
  connected: boolean;
  /** True when the text was written to the session, false when it was dropped. */
  sendText: (text: string) => boolean;
  getSelection: () => string;
}

/** A tab's prompt editor as App uses it. */
export interface PromptEditorHandleView {
  insert: (text: string) => void;
}

/** How App reaches the terminals: the two registries and the shell wrapping. */
export interface TerminalAccess {
  getTerminal: (tabId: string) => TerminalHandleView | undefined;
  /** Calls the listener whenever a terminal comes, goes, connects or drops; returns its removal. */
  onTerminalsChanged?: (listener: () => void) => () => void;
  /** Absent until the prompt editors register themselves. */
  getPromptEditor?: (tabId: string) => PromptEditorHandleView | undefined;
  wrapForShell: (text: string, submit: boolean) => string;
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

/** The slices that have landed. */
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
  terminals: { getTerminal, onTerminalsChanged, getPromptEditor, wrapForShell },
  emptyProfileForm,
};
