// Opens an address outside the window, in the system's default browser.
import { openUrl } from "../host";

/**
 * Asks the host's URL opener; when that fails, opens the address in a new
 * browsing context of the page. Callers do not wait for it.
 */
export function openExternalUrl(address: string): void {
  openUrl(address).catch(() => {
    window.open(address, "_blank");
  });
}
