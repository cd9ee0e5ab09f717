// The window's own title and menu bar: logo, menus, title and the window
// buttons. The bar is the window's drag region. The menus answer the keys
// of desktop menu bars: F10 opens File (Ctrl+Shift+F10 from the terminal,
// whose program owns F10), the arrows move between items and between File
// and Help, Escape closes a menu and then goes back to where it was opened.
import {
  useEffect,
  useLayoutEffect,
  useReducer,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { appWindow, DRAG_REGION_ATTRIBUTE } from "../host";
import { useTranslate } from "../i18n";
import { appLogo } from "../ui/icons";
import { isModalOpen, returnFocus } from "../ui/useDialogFocus";

export interface MenuBarProps {
  onNewConnection: () => void;
  onOpenSettings: () => void;
  onOpenAbout: () => void;
  onOpenCommands: () => void;
  onCheckUpdate: () => void;
}

type MenuName = "file" | "help";
const otherMenu = (name: MenuName): MenuName => (name === "file" ? "help" : "file");

interface DropdownItem {
  label: string;
  action: () => void;
}

const ignore = () => {};

/**
 * The keys that open File, as `aria-keyshortcuts` spells them. F10 belongs
 * to the program in the terminal (htop's and Midnight Commander's Quit);
 * from there Ctrl+Shift+F10 opens the menus, a chord that htop, mc, vim,
 * tmux, less, nano and emacs leave unbound and that KDE (Ctrl+F9, Ctrl+F10)
 * and GNOME (Super, Alt+F-keys) do not take.
 */
export const MENU_KEYS = "F10 Control+Shift+F10";

/** F10 alone (false), Ctrl+Shift+F10 (true), or neither (null). */
function menuKey(e: globalThis.KeyboardEvent): boolean | null {
  if (e.key !== "F10" || e.altKey || e.metaKey || e.ctrlKey !== e.shiftKey) return null;
  return e.ctrlKey;
}

/** Whether the focus is in a terminal, whose program gets every key the emulator encodes. */
const inTerminal = (el: Element | null) => el?.closest(".terminal-container") != null;

/** The items of a drop-down, in order. */
const itemsOf = (dropdown: HTMLElement | null) =>
  dropdown ? [...dropdown.querySelectorAll<HTMLElement>('[role="menuitem"]')] : [];

export function MenuBar(props: MenuBarProps) {
  const t = useTranslate();
  const [openMenu, setOpenMenu] = useState<MenuName | null>(null);
  // A menu opened by keys closes when the focus leaves it.
  const [byKeyboard, setByKeyboard] = useState(false);
  const [maximized, setMaximized] = useState(false);
  const barRef = useRef<HTMLDivElement>(null);
  const captions = useRef<Partial<Record<MenuName, HTMLButtonElement | null>>>({});
  const dropdownRef = useRef<HTMLDivElement>(null);
  // Which item of the menu opened by keys takes the focus once it is drawn.
  const pendingItem = useRef<"first" | "last" | null>(null);
  const [focusRequests, requestItemFocus] = useReducer((n: number) => n + 1, 0);
  // What had the focus when the menus were opened by keys, to go back to on Escape.
  const beforeF10 = useRef<HTMLElement | null>(null);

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

  const openByKeys = (name: MenuName, item: "first" | "last") => {
    setOpenMenu(name);
    setByKeyboard(true);
    pendingItem.current = item;
    requestItemFocus();
  };

  useLayoutEffect(() => {
    const which = pendingItem.current;
    if (which === null || openMenu === null) return;
    pendingItem.current = null;
    const items = itemsOf(dropdownRef.current);
    (which === "first" ? items[0] : items[items.length - 1])?.focus();
  }, [openMenu, focusRequests]);

  // F10 from anywhere but the terminal, and Ctrl+Shift+F10 from anywhere,
  // opens the first menu; pressed on the bar, either goes back. Taken in the
  // capture phase, before the terminal sees the chord; a modal dialog keeps
  // the keyboard.
  const openFirstMenu = useRef(() => {});
  openFirstMenu.current = () => {
    const active = document.activeElement as HTMLElement | null;
    if (barRef.current?.contains(active)) {
      setOpenMenu(null);
      returnFocus(beforeF10.current);
      beforeF10.current = null;
      return;
    }
    beforeF10.current = active;
    openByKeys("file", "first");
  };
  useEffect(() => {
    const onKeyDown = (e: globalThis.KeyboardEvent) => {
      const chord = menuKey(e);
      if (chord === null || isModalOpen()) return;
      if (!chord && inTerminal(document.activeElement)) return;
      e.preventDefault();
      e.stopPropagation();
      openFirstMenu.current();
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, []);

  const closeToCaption = (name: MenuName) => {
    setOpenMenu(null);
    captions.current[name]?.focus();
  };

  const onCaptionKeyDown = (name: MenuName) => (e: KeyboardEvent) => {
    switch (e.key) {
      case "ArrowDown":
      case "Enter":
      case " ":
        openByKeys(name, "first");
        break;
      case "ArrowUp":
        openByKeys(name, "last");
        break;
      case "ArrowLeft":
      case "ArrowRight":
        if (openMenu !== null) openByKeys(otherMenu(name), "first");
        else captions.current[otherMenu(name)]?.focus();
        break;
      case "Escape":
        if (openMenu === null) return; // the bar's own Escape, below
        setOpenMenu(null);
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  // Escape anywhere on the bar, with no menu open, goes back to where the menus were opened.
  const onBarKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || beforeF10.current === null) return;
    e.preventDefault();
    returnFocus(beforeF10.current);
    beforeF10.current = null;
  };

  const onDropdownKeyDown = (name: MenuName) => (e: KeyboardEvent) => {
    const items = itemsOf(dropdownRef.current);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (to: number) => items[(to + items.length) % items.length]?.focus();
    switch (e.key) {
      case "ArrowDown":
        move(at + 1);
        break;
      case "ArrowUp":
        move(at < 0 ? -1 : at - 1);
        break;
      case "Home":
        move(0);
        break;
      case "End":
        move(-1);
        break;
      case "ArrowLeft":
      case "ArrowRight":
        openByKeys(otherMenu(name), "first");
        break;
      case "Escape":
        closeToCaption(name);
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  // A menu opened by keys closes once the focus has left its caption and items.
  const onMenuBlur = (name: MenuName) => (e: FocusEvent<HTMLDivElement>) => {
    if (!byKeyboard || e.currentTarget.contains(e.relatedTarget as Node | null)) return;
    setOpenMenu((m) => (m === name ? null : m));
  };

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
    <div className="menu-item" onBlur={onMenuBlur(name)}>
      <button
        ref={(el) => void (captions.current[name] = el)}
        type="button"
        className={openMenu === name ? "menu-button open" : "menu-button"}
        aria-haspopup="menu"
        aria-expanded={openMenu === name}
        aria-keyshortcuts={name === "file" ? MENU_KEYS : undefined}
        onClick={() => {
          setByKeyboard(false);
          setOpenMenu((m) => (m === name ? null : name));
        }}
        onMouseEnter={() => {
          // With one menu open, the pointer on the other caption opens that one.
          if (openMenu !== null && openMenu !== name) {
            setByKeyboard(false);
            setOpenMenu(name);
          }
        }}
        onKeyDown={onCaptionKeyDown(name)}
      >
        {caption}
      </button>
      {openMenu === name && (
        <div
          ref={dropdownRef}
          className="menu-dropdown"
          role="menu"
          aria-label={caption}
          onKeyDown={onDropdownKeyDown(name)}
        >
          {items.map((item, i) =>
            item === "separator" ? (
              <div key={i} className="menu-separator" role="separator" />
            ) : (
              <button
                key={i}
                type="button"
                role="menuitem"
                tabIndex={-1}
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
    <div
      ref={barRef}
      className="menu-bar"
      {...{ [DRAG_REGION_ATTRIBUTE]: "deep" }}
      onKeyDown={onBarKeyDown}
    >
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
