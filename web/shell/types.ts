// The records that the frame holds and hands to the slices, as the frame sees them.

export type { AuthType, LoginInput, ProfileSummary } from "../profiles/types";
export type { ProfileForm } from "../profiles/profileForm";
export type { SettingsTab } from "../events/openSettings";
import type { LoginInput, ProfileSummary } from "../profiles/types";

/** One open terminal tab. */
export interface TerminalTab {
  tabId: string;
  profile: ProfileSummary;
  /** The profile's name when the tab was opened; later renames do not follow. */
  title: string;
  login?: LoginInput;
}

export type { UpdateInfo, UpdateKind } from "../update/updateApi";
