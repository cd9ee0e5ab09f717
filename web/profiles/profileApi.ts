// Wrappers of the three profile commands. Each resolves with the command's
// JSON answer or rejects with its error text.
import { invoke } from "../host";
import type { Profile, ProfileInput, ProfileSummary } from "./types";

export function listProfiles(): Promise<ProfileSummary[]> {
  return invoke<ProfileSummary[]>("list_profiles");
}

/** A null secret keeps the stored one. */
export function saveProfile(input: ProfileInput, secret: string | null): Promise<Profile> {
  return invoke<Profile>("save_profile", { input, secret });
}

export function deleteProfile(id: string): Promise<null> {
  return invoke<null>("delete_profile", { id });
}
