// The row of open terminal tabs above the terminal area.
import { useTranslate } from "../i18n";
import type { TerminalTab } from "./types";

export interface TabBarProps {
  tabs: TerminalTab[];
  activeTabId: string | null;
  onActivate: (tabId: string) => void;
  onRequestClose: (tab: TerminalTab) => void;
}

export function TabBar({ tabs, activeTabId, onActivate, onRequestClose }: TabBarProps) {
  const t = useTranslate();
  return (
    <div className="tab-bar" role="tablist">
      {tabs.length === 0 && <div className="tab-placeholder">{t("tabs.empty")}</div>}
      {tabs.map((tab) => (
        <div
          key={tab.tabId}
          role="tab"
          aria-selected={tab.tabId === activeTabId}
          className={tab.tabId === activeTabId ? "tab active" : "tab"}
          onClick={() => onActivate(tab.tabId)}
        >
          <span className="tab-title">{tab.title}</span>
          <button
            type="button"
            className="tab-close"
            onClick={(e) => {
              e.stopPropagation();
              onRequestClose(tab);
            }}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
