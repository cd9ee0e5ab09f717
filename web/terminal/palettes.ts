// The two terminal colour schemes and which of them a tab uses.
import type { ITheme } from "@xterm/xterm";

export type PaletteName = "dark" | "light";
export type TerminalThemeSetting = PaletteName | "follow";

export const terminalPalettes: Record<PaletteName, ITheme> = {
  dark: {
    foreground: "#cccccc",
    background: "#1e1e1e",
    cursor: "#aeafad",
    cursorAccent: "#1e1e1e",
    selectionBackground: "#264f78",
    black: "#000000",
    red: "#cd3131",
    green: "#0dbc79",
    yellow: "#e5e510",
    blue: "#2472c8",
    magenta: "#bc3fbc",
    cyan: "#11a8cd",
    white: "#e5e5e5",
    brightBlack: "#666666",
    brightRed: "#f14c4c",
    brightGreen: "#23d18b",
    brightYellow: "#f5f543",
    brightBlue: "#3b8eea",
    brightMagenta: "#d670d6",
    brightCyan: "#29b8db",
    brightWhite: "#e5e5e5",
  },
  light: {
    foreground: "#1f1f1f",
    background: "#ffffff",
    cursor: "#1f1f1f",
    cursorAccent: "#ffffff",
    selectionBackground: "#add6ff",
    black: "#000000",
    red: "#cd3131",
    green: "#00bc00",
    yellow: "#949800",
    blue: "#0451a5",
    magenta: "#bc05bc",
    cyan: "#0598bc",
    white: "#555555",
    brightBlack: "#666666",
    brightRed: "#cd3131",
    brightGreen: "#14ce14",
    brightYellow: "#b5ba00",
    brightBlue: "#0451a5",
    brightMagenta: "#bc05bc",
    brightCyan: "#0598bc",
    brightWhite: "#a5a5a5",
  },
};

export function resolveTerminalTheme(
  appTheme: PaletteName,
  terminalTheme: TerminalThemeSetting,
): PaletteName {
  return terminalTheme === "follow" ? appTheme : terminalTheme;
}
