// Placeholder store until the real one lands: nothing stored, nothing kept.
#include "profiles/config_dir.h"
#include "profiles/profile_store.h"
#include "profiles/secret_store.h"

namespace quarnel {

// Defines the same functions as the real stores, so a program can link only one set of them.
AppResult<std::filesystem::path> app_config_dir() {
  return fail(AppError::config("cannot resolve user config directory"));
}
// An error rather than an empty list: list_profiles then reports the failure, and a save or delete
// stops at its load.
AppResult<std::vector<Profile>> load_profiles() {
  return fail(AppError::config("cannot resolve user config directory"));
}
AppResult<Unit> save_profiles(const std::vector<Profile>&) {
  return fail(AppError::config("cannot resolve user config directory"));
}
AppResult<Profile> find_profile(std::string_view) {
  return fail(AppError::config("cannot resolve user config directory"));
}
// Callers that need the secret see this error, while has_secret turns it into "no secret".
AppResult<std::optional<std::string>> secret_get(std::string_view) {
  return fail(AppError::credential_store("no credential store in this build"));
}
AppResult<Unit> secret_set(std::string_view, std::string_view) {
  return fail(AppError::credential_store("no credential store in this build"));
}
AppResult<Unit> secret_delete(std::string_view) {
  return fail(AppError::credential_store("no credential store in this build"));
}

}  // namespace quarnel
