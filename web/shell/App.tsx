// The page's root: menu bar, the two sidebars around the tabbed terminals,
// and the dialogs. App owns the tabs, the layout and which dialog is open;
// the slices meet through the handlers it hands them (see ./slots).
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
} from "react";
import { OPEN_SETTINGS_EVENT, type OpenSettingsDetail } from "../events/openSettings";
import { useTranslate } from "../i18n";
import { needsLogin } from "../profiles/connectDecision";
import type { LeftTab } from "../stores/layoutPrefs";
import {
  getTerminalFontSize,
  getUpdatePopupEnabled,
  setTerminalFontSize,
  useAppTheme,
  useSidebarSplit,
} from "../stores/settingsStore";
import { sessionsIcon, sftpIcon } from "../ui/icons";
import { SvgIcon } from "../ui/SvgIcon";
import { setDialogFallbackFocus } from "../ui/useDialogFocus";
import { CloseTabDialog } from "./CloseTabDialog";
import { ErrorBoundary } from "./ErrorBoundary";
import { MenuBar } from "./MenuBar";
import { mountedSlots, type AppSlots } from "./slots";
import { TabBar } from "./TabBar";
import { noTabs, nextTabId, withClosedTab, withOpenedTab, type TabsState } from "./tabs";
import type { LoginInput, ProfileSummary, SettingsTab, TerminalTab, UpdateInfo } from "./types";
import { useExitConfirmation } from "./useExitConfirmation";
import { useSidebarLayout } from "./useSidebarLayout";

export interface AppProps {
  /** The mounted slices; tests hand their own. */
  slots?: AppSlots;
}

const UPDATE_CHECK_DELAY_MS = 10_000;

export default function App({ slots = mountedSlots }: AppProps) {
  useExitConfirmation();
  const t = useTranslate();
  const theme = useAppTheme();
  const split = useSidebarSplit();
  const layout = useSidebarLayout();

  // ---- tabs ----
  const [tabs, setTabs] = useState<TabsState>(noTabs);
  const [closePending, setClosePending] = useState<TerminalTab | null>(null);
  const { openTabs, activeTabId } = tabs;
  const terminals = slots.terminals;

  const openTab = useCallback((profile: ProfileSummary, login?: LoginInput) => {
    const tabId = nextTabId();
    setTabs((s) => withOpenedTab(s, tabId, profile, login));
  }, []);

  const closeTab = useCallback((tabId: string) => setTabs((s) => withClosedTab(s, tabId)), []);

  const requestCloseTab = (tab: TerminalTab) => {
    if (terminals?.getTerminal(tab.tabId)?.connected) setClosePending(tab);
    else closeTab(tab.tabId);
  };

  // What reads the terminals' state while rendering (the Send buttons) follows
  // every connect and drop at once.
  const [, terminalsChanged] = useReducer((n: number) => n + 1, 0);
  useEffect(() => terminals?.onTerminalsChanged?.(terminalsChanged), [terminals]);

  // A dialog whose opener is gone on closing hands the focus to the active terminal.
  const activeTabRef = useRef(activeTabId);
  activeTabRef.current = activeTabId;
  useEffect(() => {
    setDialogFallbackFocus(() => {
      const tabId = activeTabRef.current;
      if (tabId) terminals?.focusTerminal?.(tabId);
    });
    return () => setDialogFallbackFocus(null);
  }, [terminals]);

  const activeTerminal = () => (activeTabId ? terminals?.getTerminal(activeTabId) : undefined);

  // After a send the next key goes to the prompt that holds the text: at
  // once from the sidebar; the Linux Commands dialog keeps the keyboard while
  // it is open, and once it has closed the active terminal takes it (rather
  // than the dialog's opener). Code the terminal asks about first (several
  // lines for a program that would run each as it arrives) does the same
  // after the answer, whichever it was.
  const focusTerminalAfterCommands = useRef(false);
  const sendToActiveTerminal = (text: string): boolean | Promise<boolean> => {
    const handle = activeTerminal();
    if (!terminals || !handle?.connected) return false;
    const tabId = activeTabId;
    const fromCommands = commandsOpen;
    const after = (sent: boolean, asked: boolean) => {
      if (fromCommands) {
        if (sent) focusTerminalAfterCommands.current = true;
      } else if ((sent || asked) && tabId) terminals.focusTerminal?.(tabId);
      return sent;
    };
    const result = handle.sendCode(text, false);
    return typeof result === "boolean" ? after(result, false) : result.then((s) => after(s, true));
  };

  const getActiveTerminalSelection = () => activeTerminal()?.getSelection() ?? "";

  const insertIntoActivePromptEditor = (text: string) => {
    if (activeTabId) terminals?.getPromptEditor?.(activeTabId)?.insert(text);
  };

  // ---- dialogs ----
  const [newConnectionOpen, setNewConnectionOpen] = useState(false);
  const [loginProfile, setLoginProfile] = useState<ProfileSummary | null>(null);
  const [settings, setSettings] = useState<{ open: boolean; tab?: SettingsTab }>({ open: false });
  const [about, setAbout] = useState({ open: false, autoCheck: false });
  const [commandsOpen, setCommandsOpen] = useState(false);
  // The update panel's answer, and whether the user asked for it (the About
  // box) rather than the automatic check.
  const [updateOffer, setUpdateOffer] = useState<{ info: UpdateInfo; asked: boolean } | null>(null);
  const [refreshKey, setRefreshKey] = useState(0);

  // Runs in the commit that closes the dialog, after it has handed the focus
  // back to its opener and before any key can reach that.
  useLayoutEffect(() => {
    if (commandsOpen || !focusTerminalAfterCommands.current) return;
    focusTerminalAfterCommands.current = false;
    if (activeTabId) terminals?.focusTerminal?.(activeTabId);
  }, [commandsOpen, activeTabId, terminals]);

  const handleConnect = (profile: ProfileSummary) => {
    if (needsLogin(profile)) setLoginProfile(profile);
    else openTab(profile);
  };

  const emptyForm = slots.emptyProfileForm;
  const newConnectionForm = useMemo(
    () => (newConnectionOpen && emptyForm ? emptyForm() : null),
    [newConnectionOpen, emptyForm],
  );

  // ---- effects after the first render ----
  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);

  useEffect(() => {
    const onOpenSettings = (e: Event) => {
      const detail = (e as CustomEvent<OpenSettingsDetail | null>).detail;
      setSettings({ open: true, tab: detail?.tab });
    };
    window.addEventListener(OPEN_SETTINGS_EVENT, onOpenSettings);
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onOpenSettings);
  }, []);

  const checkUpdate = slots.checkUpdate;
  useEffect(() => {
    if (!checkUpdate) return;
    const timer = window.setTimeout(() => {
      checkUpdate(false).then(
        (info) => {
          if (info.kind === "update" && getUpdatePopupEnabled()) {
            setUpdateOffer({ info, asked: false });
          }
        },
        () => {},
      );
    }, UPDATE_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [checkUpdate]);

  // Ctrl+wheel over the terminals changes the terminal font size. Taken in
  // the capture phase and stopped there: the emulator would otherwise scroll
  // its history with it (and stop it), or turn it into arrow keys in a
  // full-screen program. The prompt editor under a terminal keeps its own.
  const terminalAreaRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const area = terminalAreaRef.current!;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      if (e.target instanceof Element && e.target.closest(".prompt-editor")) return;
      e.preventDefault();
      e.stopPropagation();
      setTerminalFontSize(getTerminalFontSize() + (e.deltaY < 0 ? 1 : -1));
    };
    area.addEventListener("wheel", onWheel, { capture: true, passive: false });
    return () => area.removeEventListener("wheel", onWheel, { capture: true });
  }, []);

  const {
    SessionList,
    TemplatesPanel,
    SftpPanel,
    TerminalView,
    AiPanel,
    ProfileEditor,
    LoginDialog,
    SettingsDialog,
    AboutDialog,
    UpdateDialog,
    CommandsDialog,
    Screensaver,
  } = slots;

  const showLeft = (tab: LeftTab) => {
    layout.setLeftOpen(true);
    layout.selectLeftTab(tab);
  };

  const leftButtons = (
    <>
      <button
        type="button"
        className={layout.leftTab === "sessions" ? "sidebar-tab-btn active" : "sidebar-tab-btn"}
        title={t("sidebar.sessions")}
        onClick={() => showLeft("sessions")}
      >
        <SvgIcon svg={sessionsIcon} size={18} />
      </button>
      <button
        type="button"
        className={layout.leftTab === "sftp" ? "sidebar-tab-btn active" : "sidebar-tab-btn"}
        title={t("sidebar.sftp")}
        onClick={() => showLeft("sftp")}
      >
        <SvgIcon svg={sftpIcon} size={18} />
      </button>
    </>
  );

  return (
    <div className="app-root">
      <MenuBar
        onNewConnection={() => setNewConnectionOpen(true)}
        onOpenSettings={() => setSettings({ open: true })}
        onOpenAbout={() => setAbout({ open: true, autoCheck: false })}
        onOpenCommands={() => setCommandsOpen(true)}
        onCheckUpdate={() => setAbout({ open: true, autoCheck: true })}
      />
      <div className="app">
        {layout.leftOpen ? (
          <aside className="sidebar sidebar-left" style={{ width: layout.leftWidth }}>
            <div className="sidebar-body">
              <div className="sidebar-tabs">
                <button
                  type="button"
                  className="sidebar-tab-btn sidebar-tab-toggle"
                  title={t("sidebar.collapse")}
                  aria-label={t("sidebar.collapseLeft")}
                  onClick={() => layout.setLeftOpen(false)}
                >
                  ◀
                </button>
                {leftButtons}
              </div>
              <div className="sidebar-content">
                <ErrorBoundary>
                  {layout.leftTab === "sessions" ? (
                    <div className="sidebar-sections" ref={layout.sectionsRef}>
                      <section
                        className="sidebar-section sessions-section"
                        style={{ flexGrow: split }}
                      >
                        {SessionList && (
                          <SessionList onConnect={handleConnect} refreshKey={refreshKey} />
                        )}
                      </section>
                      <div
                        className={
                          layout.splitting ? "sidebar-splitter dragging" : "sidebar-splitter"
                        }
                        onMouseDown={layout.startSplit}
                      />
                      <section
                        className="sidebar-section templates-section"
                        style={{ flexGrow: 1 - split }}
                      >
                        {TemplatesPanel && (
                          <TemplatesPanel
                            onInsert={insertIntoActivePromptEditor}
                            canInsert={activeTabId !== null}
                          />
                        )}
                      </section>
                    </div>
                  ) : (
                    SftpPanel && <SftpPanel activeTabId={activeTabId} />
                  )}
                </ErrorBoundary>
              </div>
            </div>
          </aside>
        ) : (
          <aside className="sidebar sidebar-left collapsed">
            <div className="sidebar-tabs">
              <button
                type="button"
                className="sidebar-tab-btn sidebar-tab-toggle"
                title={t("sidebar.expand")}
                aria-label={t("sidebar.expand")}
                onClick={() => layout.setLeftOpen(true)}
              >
                ▶
              </button>
              {leftButtons}
            </div>
          </aside>
        )}
        {layout.leftOpen && (
          <div
            className={layout.resizingSide === "left" ? "resizer dragging" : "resizer"}
            onMouseDown={layout.startResize("left")}
          />
        )}

        <main className="center">
          <TabBar
            tabs={openTabs}
            activeTabId={activeTabId}
            onActivate={(tabId) => setTabs((s) => ({ ...s, activeTabId: tabId }))}
            onRequestClose={requestCloseTab}
          />
          <div className="terminal-area" ref={terminalAreaRef}>
            {TerminalView &&
              openTabs.map((tab) => (
                <TerminalView
                  key={tab.tabId}
                  tabId={tab.tabId}
                  profile={tab.profile}
                  login={tab.login}
                  active={tab.tabId === activeTabId}
                />
              ))}
          </div>
        </main>

        {layout.rightOpen && (
          <div
            className={layout.resizingSide === "right" ? "resizer dragging" : "resizer"}
            onMouseDown={layout.startResize("right")}
          />
        )}
        {layout.rightOpen ? (
          <aside className="sidebar sidebar-right" style={{ width: layout.rightWidth }}>
            {AiPanel && (
              <AiPanel
                onSendToTerminal={sendToActiveTerminal}
                getTerminalSelection={getActiveTerminalSelection}
                onCollapse={() => layout.setRightOpen(false)}
              />
            )}
          </aside>
        ) : (
          <aside className="sidebar sidebar-right collapsed">
            <button
              type="button"
              className="sidebar-collapsed-strip"
              title={t("sidebar.expand")}
              aria-label={t("sidebar.expand")}
              onClick={() => layout.setRightOpen(true)}
            >
              ◀
            </button>
          </aside>
        )}
      </div>

      {ProfileEditor && newConnectionForm && (
        <ProfileEditor
          initial={newConnectionForm}
          onClose={() => setNewConnectionOpen(false)}
          onSaved={() => {
            setNewConnectionOpen(false);
            setRefreshKey((k) => k + 1);
          }}
        />
      )}
      {LoginDialog && loginProfile && (
        <LoginDialog
          profile={loginProfile}
          onClose={() => setLoginProfile(null)}
          onSubmit={(login) => {
            setLoginProfile(null);
            openTab(loginProfile, login);
          }}
        />
      )}
      {SettingsDialog && settings.open && (
        <SettingsDialog initialTab={settings.tab} onClose={() => setSettings({ open: false })} />
      )}
      {AboutDialog && about.open && (
        <AboutDialog
          autoCheck={about.autoCheck}
          onUpdateFound={(info) => setUpdateOffer({ info, asked: true })}
          onClose={() => setAbout({ open: false, autoCheck: false })}
        />
      )}
      {UpdateDialog && updateOffer && (
        <UpdateDialog
          info={updateOffer.info}
          takeFocus={updateOffer.asked}
          onClose={() => setUpdateOffer(null)}
        />
      )}
      {CommandsDialog && commandsOpen && (
        <CommandsDialog
          onSend={sendToActiveTerminal}
          canSend={activeTerminal()?.connected === true}
          onClose={() => setCommandsOpen(false)}
        />
      )}
      {closePending && (
        <CloseTabDialog
          tab={closePending}
          onCancel={() => setClosePending(null)}
          onConfirm={() => {
            setClosePending(null);
            closeTab(closePending.tabId);
          }}
        />
      )}
      {Screensaver && <Screensaver />}
    </div>
  );
}
