// The per-user folder on Windows: the roaming application-data known folder
// joined with "quarnel-shell".

// windows.h comes first: the other Windows headers need its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "files/config_dir.h"

namespace quarnel {

AppResult<std::filesystem::path> app_config_dir() {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  if (FAILED(hr) || raw == nullptr) {
    // The buffer must be freed even when the lookup fails.
    CoTaskMemFree(raw);
    return fail(AppError::config("cannot resolve user config directory"));
  }
  std::filesystem::path folder{std::wstring(raw)};
  CoTaskMemFree(raw);
  return folder / L"quarnel-shell";
}

std::filesystem::path user_home_dir() {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &raw);
  std::filesystem::path folder;
  if (SUCCEEDED(hr) && raw != nullptr) folder = std::filesystem::path{std::wstring(raw)};
  CoTaskMemFree(raw);
  return folder;
}

}  // namespace quarnel
