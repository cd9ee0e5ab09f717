// The outline icons of the left sidebar's buttons and the program's logo.
import folderSvg from "@tabler/icons/outline/folder.svg?raw";
import terminalSvg from "@tabler/icons/outline/terminal-2.svg?raw";

export const sessionsIcon: string = terminalSvg;
export const sftpIcon: string = folderSvg;

const logoSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" width="32" height="32">' +
  '<rect x="1" y="1" width="30" height="30" rx="6" fill="#007acc"/>' +
  '<path d="M8 10 L15 16 L8 22" fill="none" stroke="#ffffff" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>' +
  '<line x1="16" y1="23" x2="25" y2="23" stroke="#ffffff" stroke-width="2.6" stroke-linecap="round"/>' +
  "</svg>";

/** The logo as an SVG data URL. */
export const appLogo = `data:image/svg+xml,${encodeURIComponent(logoSvg)}`;
