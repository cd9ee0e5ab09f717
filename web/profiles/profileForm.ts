// The profile editor's working copy and its conversion to what save_profile
// takes. No trimming happens here: the back end trims what it stores.
import type { AuthType, ProfileInput, ProfileSummary } from "./types";

export interface ProfileForm {
  id: string;
  name: string;
  host: string;
  port: string;
  username: string;
  authType: AuthType;
  keyPath: string;
  /** Password or key pass phrase: one field for both authentication types. */
  secret: string;
}

const EMPTY_FORM: ProfileForm = {
  id: "",
  name: "",
  host: "",
  port: "22",
  username: "",
  authType: "password",
  keyPath: "",
  secret: "",
};

/** A fresh copy on every read, so no user can change another's form. */
export function emptyProfileForm(): ProfileForm {
  return { ...EMPTY_FORM };
}

export function profileToForm(p: ProfileSummary): ProfileForm {
  return {
    id: p.id,
    name: p.name,
    host: p.host,
    port: String(p.port),
    username: p.username,
    authType: p.authType,
    keyPath: p.keyPath ?? "",
    secret: "",
  };
}

/**
 * The port text as a number, read the way the page reads numbers: blanks
 * around it ignored, empty text is 0, "0x"/"0o"/"0b" select the base,
 * fractions and exponents are read. 0 and text that is not a number give 22.
 * Negative, fractional and too large values go out unchanged so the back
 * end's argument check can refuse them.
 */
export function portFromText(text: string): number {
  const n = Number(text);
  return Number.isNaN(n) || n === 0 ? 22 : n;
}

export function formToInput(form: ProfileForm): { input: ProfileInput; secret: string | null } {
  const input: ProfileInput = {
    id: form.id,
    name: form.name,
    host: form.host,
    port: portFromText(form.port),
    username: form.username,
    authType: form.authType,
  };
  if (form.keyPath !== "") input.keyPath = form.keyPath;
  return { input, secret: form.secret === "" ? null : form.secret };
}
