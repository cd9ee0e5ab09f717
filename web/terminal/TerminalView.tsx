// One terminal tab: the emulator, its session (see TerminalSession), the
// status strip, copy and paste, and the context menu. All tabs stay
// mounted; only the active one is shown.
import { useEffect, useRef, useState, type CSSProperties, type MouseEvent } from "react";
import { getLocale, translate, useTranslate } from "../i18n";
import { PromptEditor } from "../prompt/PromptEditor";
import type { LoginInput, ProfileSummary } from "../profiles/types";
import {
  useAppTheme,
  useRightClickPasteTerminal,
  useSelectToCopyTerminal,
  useTerminalFontSize,
  useTerminalTheme,
} from "../stores/settingsStore";
import { ContextMenu } from "../ui/ContextMenu";
import { readClipboard, readPrimary, writeClipboard, writePrimary } from "../lib/clipboard";
import { createEmulator, type Emulator } from "./emulator";
import { useLineByLineQuestion } from "./LineByLineQuestion";
import { resolveTerminalTheme, terminalPalettes } from "./palettes";
import { requestOpenSettings } from "./requestOpenSettings";
import { getTerminal } from "./terminalRegistry";
import { TerminalSession, type ConnectionStatus } from "./terminalSession";
import "./terminal.css";

/** The shell's OSC 7 directory reports; without a handler the typed commands still count. */
function onShellCwdReport(emulator: Emulator, handler: (payload: string) => void) {
  try {
    return emulator.onOsc(7, handler);
  } catch {
    return null;
  }
}

export interface TerminalViewProps {
  tabId: string;
  profile: ProfileSummary;
  login?: LoginInput;
  active: boolean;
}

export function TerminalView({ tabId, profile, login, active }: TerminalViewProps) {
  const t = useTranslate();
  const fontSize = useTerminalFontSize();
  const palette = terminalPalettes[resolveTerminalTheme(useAppTheme(), useTerminalTheme())];
  const rightClickPaste = useRightClickPasteTerminal();
  const selectToCopy = useSelectToCopyTerminal();
  const [status, setStatus] = useState<ConnectionStatus>("connecting");
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const { ask: confirmLineByLine, dialog: lineByLineDialog } = useLineByLineQuestion();
  const containerRef = useRef<HTMLDivElement>(null);
  const emulatorRef = useRef<Emulator | null>(null);
  const sessionRef = useRef<TerminalSession | null>(null);
  const lastSelection = useRef("");
  // Set from a middle button's release until the end of its task, in which
  // the engine pastes the primary selection on its own.
  const middleRelease = useRef(false);
  // The profile, the login and the first look are taken once, when the view is created.
  const created = useRef({ profileId: profile.id, login, fontSize, palette });

  useEffect(() => {
    const container = containerRef.current!;
    const start = created.current;
    const emulator = createEmulator(container, start.fontSize, start.palette);
    const session = new TerminalSession({
      tabId,
      profileId: start.profileId,
      login: start.login,
      term: emulator.term,
      setStatus,
      message: (key, params) => translate(getLocale(), key, params),
      confirmLineByLine,
    });
    const input = emulator.onInput((text) => session.sendText(text));
    const osc7 = onShellCwdReport(emulator, (payload) => session.shellReportedCwd(payload));
    // What is selected in the terminal is offered as the primary selection,
    // as X terminals do; the clipboard changes only by Copy (or select-to-copy).
    const selection = emulator.onSelectionChange(() => {
      lastSelection.current = emulator.term.getSelection();
      if (lastSelection.current !== "") writePrimary(lastSelection.current);
    });
    // A middle click pastes the primary selection, unless the program in the
    // terminal asked for mouse reports and Shift is not held: then the click
    // is the program's. Taken in the capture phase, before the emulator's own
    // handlers.
    const onMiddleRelease = (e: globalThis.MouseEvent) => {
      if (e.button !== 1) return;
      middleRelease.current = true;
      setTimeout(() => (middleRelease.current = false), 0);
      if (emulator.reportsMouse() && !e.shiftKey) return;
      void readPrimary().then((text) => {
        if (text !== "") session.paste(text);
      });
    };
    container.addEventListener("mouseup", onMiddleRelease, true);
    const observer = new ResizeObserver(() => {
      try {
        emulator.fit();
      } catch {
        // hidden or not laid out yet
      }
      session.reportSize();
    });
    observer.observe(container);
    emulatorRef.current = emulator;
    sessionRef.current = session;
    session.start();
    return () => {
      input.dispose();
      osc7?.dispose();
      selection.dispose();
      container.removeEventListener("mouseup", onMiddleRelease, true);
      lastSelection.current = "";
      observer.disconnect();
      session.dispose();
      emulator.dispose();
      emulatorRef.current = null;
      sessionRef.current = null;
    };
  }, [tabId, confirmLineByLine]);

  useEffect(() => {
    const emulator = emulatorRef.current;
    if (!emulator || emulator.fontSize() === fontSize) return;
    emulator.setFontSize(fontSize);
    try {
      emulator.fit();
    } catch {
      // not laid out: the size observer fits later
    }
    sessionRef.current?.reportSize();
  }, [fontSize]);

  useEffect(() => {
    emulatorRef.current?.setTheme(palette);
  }, [palette]);

  useEffect(() => {
    if (active && containerRef.current?.querySelector(".xterm")) {
      window.dispatchEvent(new Event("resize"));
    }
  }, [active]);

  const copySelection = () => {
    const text = emulatorRef.current?.term.getSelection() || lastSelection.current;
    if (text) writeClipboard(text);
  };

  const pasteFromClipboard = () => {
    void readClipboard().then((text) => {
      if (text !== "") sessionRef.current?.paste(text);
    });
  };

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    if (rightClickPaste) pasteFromClipboard();
    else setMenu({ x: e.clientX, y: e.clientY });
  };

  const containerStyle = {
    "--term-fs": fontSize + "px",
    "--term-bg": palette.background,
  } as CSSProperties;

  return (
    <div className="terminal-view" style={{ display: active ? "flex" : "none" }}>
      {status === "connecting" && (
        <div className="terminal-status">{t("terminal.connecting", { host: profile.host })}</div>
      )}
      {status === "reconnecting" && (
        <div className="terminal-status">{t("terminal.reconnecting")}</div>
      )}
      <div
        ref={containerRef}
        className="terminal-container"
        style={containerStyle}
        // Its pastes go to the session, not into a field (see lib/fieldPaste).
        data-own-paste=""
        onMouseUp={(e) => {
          if (selectToCopy && e.button === 0) copySelection();
        }}
        onKeyUp={(e) => {
          if (selectToCopy && e.key === "Shift") copySelection();
        }}
        onContextMenu={onContextMenu}
        // The engine's own paste into the emulator (Shift+Insert) takes the
        // menu's way, not the emulator's, which would pass ESC and the paste
        // markers inside the text on to the shell. Its paste of the primary
        // selection on a middle click is dropped: the release pasted it already.
        onPasteCapture={(e) => {
          e.preventDefault();
          e.stopPropagation();
          if (!middleRelease.current) pasteFromClipboard();
        }}
      />
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => {
            // The keyboard goes back to the shell, whether an item or Escape closed the menu.
            setMenu(null);
            emulatorRef.current?.term.focus();
          }}
          items={[
            {
              label: t("context.copy"),
              disabled: !emulatorRef.current?.hasSelection(),
              onClick: () => {
                const text = emulatorRef.current?.term.getSelection() ?? "";
                if (text) writeClipboard(text);
              },
            },
            { label: t("context.paste"), onClick: pasteFromClipboard },
            { separator: true },
            { label: t("context.moreSettings"), onClick: requestOpenSettings },
          ]}
        />
      )}
      {lineByLineDialog}
      <PromptEditor
        tabId={tabId}
        onSend={(text, submit) => getTerminal(tabId)?.sendCode(text, submit) ?? false}
      />
    </div>
  );
}
