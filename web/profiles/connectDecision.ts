// What the login dialog asks for before a tab connects.
import { trimWhiteSpace } from "../shell/text";
import type { ProfileSummary } from "./types";

/** Whether the login dialog must ask for the user name. */
export function asksUsername(p: ProfileSummary): boolean {
  return trimWhiteSpace(p.username) === "";
}

/** Whether the login dialog must ask for the password. */
export function asksPassword(p: ProfileSummary): boolean {
  return p.authType === "password" && !p.hasSecret;
}
