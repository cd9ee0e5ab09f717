// The records of connection profiles as the page sees them. The page never
// receives a stored secret; it only learns whether one exists (hasSecret).

export type AuthType = "password" | "privateKey";

/** A stored connection profile, as `save_profile` answers it. */
export interface Profile {
  id: string;
  name: string;
  host: string;
  port: number;
  username: string;
  authType: AuthType;
  keyPath?: string;
}

/** One row of `list_profiles`: the profile and whether a secret is stored for it. */
export interface ProfileSummary extends Profile {
  hasSecret: boolean;
}

/** What `save_profile` takes (the same seven fields); an empty `id` asks for a new profile. */
export type ProfileInput = Profile;

/** What the login dialog collected; kept in the tab's memory only. */
export interface LoginInput {
  username?: string;
  password?: string;
}
