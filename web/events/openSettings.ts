// "quarnel:open-settings": any slice asks the frame to open the settings
// dialog on one of its tabs.

export type SettingsTab = "general" | "appearance" | "editor";

export const OPEN_SETTINGS_EVENT = "quarnel:open-settings";

export interface OpenSettingsDetail {
  tab?: SettingsTab;
}

/** Asks the frame to open the settings dialog on a tab. */
export function requestOpenSettings(tab: SettingsTab): void {
  window.dispatchEvent(
    new CustomEvent<OpenSettingsDetail>(OPEN_SETTINGS_EVENT, { detail: { tab } }),
  );
}
