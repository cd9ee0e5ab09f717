// What the login dialog asks for before a tab connects.
import { trimWhiteSpace } from "../lib/text";
import type { ProfileSummary } from "./types";

/** Whether the login dialog must ask for the user name. */
export function asksUsername(p: ProfileSummary): boolean {
  return trimWhiteSpace(p.username) === "";
}

/** Whether the login dialog must ask for the password. */
export function asksPassword(p: ProfileSummary): boolean {
  return p.authType === "password" && !p.hasSecret;
}

/** Whether connecting opens the login dialog first: it has something to ask. */
export function needsLogin(p: ProfileSummary): boolean {
  return asksUsername(p) || asksPassword(p);
}
