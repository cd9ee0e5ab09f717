// The window's own title and menu bar: logo, menus, title and the window
// buttons. The bar is the window's drag region.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { appWindow, DRAG_REGION_ATTRIBUTE } from "../host";
import { useTranslate } from "../i18n";
import { appLogo } from "../ui/icons";

export interface MenuBarProps {
  onNewConnection: () => void;
  onOpenSettings: () => void;
  onOpenAbout: () => void;
  onOpenCommands: () => void;
  onCheckUpdate: () => void;
}

type MenuName = "file" | "help";

interface DropdownItem {
  label: string;
  action: () => void;
}

const ignore = () => {};

export function MenuBar(props: MenuBarProps) {
  const t = useTranslate();
  const [openMenu, setOpenMenu] = useState<MenuName | null>(null);
  const [maximized, setMaximized] = useState(false);
  const barRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    appWindow.isMaximized().then(setMaximized, ignore);
  }, []);

  // While a menu is open, a press anywhere outside the bar closes it.
  useEffect(() => {
    if (openMenu === null) return;
    const onMouseDown = (e: MouseEvent) => {
      if (!barRef.current?.contains(e.target as Node)) setOpenMenu(null);
    };
    document.addEventListener("mousedown", onMouseDown);
    return () => document.removeEventListener("mousedown", onMouseDown);
  }, [openMenu]);

  const requestClose = () => {
    setOpenMenu(null);
    appWindow.close().catch((error) => console.error("Could not request exit", error));
  };

  const toggleMaximize = () => {
    appWindow
      .toggleMaximize()
      .then(() => appWindow.isMaximized())
      .then(setMaximized, ignore);
  };

  const menu = (name: MenuName, caption: string, items: (DropdownItem | "separator")[]) => (
    <div className="menu-item">
      <button
        type="button"
        className={openMenu === name ? "menu-button open" : "menu-button"}
        onClick={() => setOpenMenu((m) => (m === name ? null : name))}
      >
        {caption}
      </button>
      {openMenu === name && (
        <div className="menu-dropdown" role="menu">
          {items.map((item, i) =>
            item === "separator" ? (
              <div key={i} className="menu-separator" role="separator" />
            ) : (
              <button
                key={i}
                type="button"
                role="menuitem"
                className="menu-dropdown-item"
                onClick={() => {
                  setOpenMenu(null);
                  item.action();
                }}
              >
                {item.label}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );

  return (
    <div ref={barRef} className="menu-bar" {...{ [DRAG_REGION_ATTRIBUTE]: "deep" }}>
      <img className="menu-bar-icon" src={appLogo} alt="" width={17} height={17} />
      {menu("file", t("menu.file"), [
        { label: t("menu.newConnection"), action: props.onNewConnection },
        "separator",
        { label: t("menu.exit"), action: requestClose },
      ])}
      <button type="button" className="menu-button" onClick={props.onOpenSettings}>
        {t("menu.settings")}
      </button>
      {menu("help", t("menu.help"), [
        { label: t("menu.commands"), action: props.onOpenCommands },
        { label: t("menu.checkUpdate"), action: props.onCheckUpdate },
        { label: t("menu.about"), action: props.onOpenAbout },
      ])}
      <div className="menu-bar-title">{t("app.title")}</div>
      <div className="window-controls">
        <button
          type="button"
          className="window-control"
          title={t("win.minimize")}
          onClick={() => void appWindow.minimize().catch(ignore)}
        >
          <WindowIcon>
            <line x1="0" y1="5" x2="10" y2="5" />
          </WindowIcon>
        </button>
        <button
          type="button"
          className="window-control"
          title={maximized ? t("win.restore") : t("win.maximize")}
          onClick={toggleMaximize}
        >
          {maximized ? (
            <WindowIcon>
              <rect x="0" y="2" width="8" height="8" />
              <polyline points="2,2 2,0 10,0 10,8 8,8" />
            </WindowIcon>
          ) : (
            <WindowIcon>
              <rect x="0.5" y="0.5" width="9" height="9" />
            </WindowIcon>
          )}
        </button>
        <button
          type="button"
          className="window-control window-control-close"
          title={t("win.close")}
          onClick={requestClose}
        >
          <WindowIcon>
            <line x1="0" y1="0" x2="10" y2="10" />
            <line x1="10" y1="0" x2="0" y2="10" />
          </WindowIcon>
        </button>
      </div>
    </div>
  );
}

function WindowIcon({ children }: { children: ReactNode }) {
  return (
    <svg
      width="10"
      height="10"
      viewBox="0 0 10 10"
      fill="none"
      stroke="currentColor"
      strokeWidth="1"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}
