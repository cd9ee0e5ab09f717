// The terminal's "More Settings…": the settings dialog on its General tab.
import { requestOpenSettings as openSettingsOn } from "../events/openSettings";

export function requestOpenSettings(): void {
  openSettingsOn("general");
}
