// Wrappers of the two update commands. `checkUpdate` sends the interface
// language the back end reports in its usage ping and uses to pick notes.
import { invoke } from "../host";
import { getLocale } from "../i18n";

export type UpdateKind = "update" | "latest" | "throttled" | "failed";

export interface UpdateInfo {
  kind: UpdateKind;
  latestVersion?: string;
  releaseDate?: string;
  notesZh?: string;
  notesEn?: string;
}

export function checkUpdate(manual: boolean): Promise<UpdateInfo> {
  const uiLanguage = getLocale() === "zh" ? "zh-CN" : "en-US";
  return invoke<UpdateInfo>("check_update", { manual, uiLanguage });
}

export async function ignoreUpdate(version: string): Promise<void> {
  await invoke<null>("ignore_update", { version });
}

/** The program's web page: a build setting (QUARNEL_PRODUCT_PAGE_URL), shown in the About box. */
export const productPageUrl: string = __PRODUCT_PAGE_URL__;
