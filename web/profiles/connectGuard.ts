// Holds back a repeated connect request for the same profile within 800 ms,
// so a double-click that the browser reports twice, or a double-click
// followed by the menu's Connect, opens one tab.

export const CONNECT_GUARD_MS = 800;

export interface ConnectGuard {
  /**
   * True when the request may go ahead; a dropped request changes nothing.
   * The time is the clock's now unless given.
   */
  allow(profileId: string, nowMs?: number): boolean;
}

export function createConnectGuard(): ConnectGuard {
  let lastId = "";
  let lastTime = 0;
  return {
    allow(profileId, nowMs = Date.now()) {
      if (lastId === profileId && nowMs - lastTime < CONNECT_GUARD_MS) return false;
      lastId = profileId;
      lastTime = nowMs;
      return true;
    },
  };
}
