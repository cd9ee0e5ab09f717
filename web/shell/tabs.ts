// The open terminal tabs: ids, opening, closing and which tab is active.
import type { LoginInput, ProfileSummary, TerminalTab } from "./types";

export interface TabsState {
  openTabs: TerminalTab[];
  activeTabId: string | null;
}

export const noTabs: TabsState = { openTabs: [], activeTabId: null };

// One counter for the life of the page, raised before each new tab.
let tabCounter = 0;

/** "tab-" + milliseconds since 1970 + "-" + the raised counter. */
export function nextTabId(now: number = Date.now()): string {
  tabCounter += 1;
  return `tab-${now}-${tabCounter}`;
}

/** Appends a tab for the profile and makes it active. */
export function withOpenedTab(
  state: TabsState,
  tabId: string,
  profile: ProfileSummary,
  login?: LoginInput,
): TabsState {
  const tab: TerminalTab = { tabId, profile, title: profile.name, login };
  return { openTabs: [...state.openTabs, tab], activeTabId: tabId };
}

/**
 * Removes a tab. When it was the active one, the last remaining tab becomes
 * active (not a neighbour), or none; otherwise the active tab stays.
 */
export function withClosedTab(state: TabsState, tabId: string): TabsState {
  const openTabs = state.openTabs.filter((t) => t.tabId !== tabId);
  if (openTabs.length === state.openTabs.length) return state;
  const activeTabId =
    state.activeTabId === tabId ? (openTabs.at(-1)?.tabId ?? null) : state.activeTabId;
  return { openTabs, activeTabId };
}
