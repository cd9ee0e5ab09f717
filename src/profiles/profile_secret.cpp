/*
 * Puts a check for the one reserved id in front of the credential store's get, set and delete;
 * other ids pass straight through.
 */
#include "profiles/profile_secret.h"

#include "files/secret_store.h"

namespace quarnel {

bool is_reserved_profile_id(std::string_view id) { return id == kAiKeyUser; }

AppError reserved_profile_id(std::string_view id) {
  return AppError::config("reserved profile id: " + std::string(id));
}

AppResult<std::optional<std::string>> profile_secret_get(std::string_view id) {
  if (is_reserved_profile_id(id)) return std::optional<std::string>{};
  return secret_get(id);
}

AppResult<Unit> profile_secret_set(std::string_view id, std::string_view secret) {
  if (is_reserved_profile_id(id)) return fail(reserved_profile_id(id));
  return secret_set(id, secret);
}

AppResult<Unit> profile_secret_delete(std::string_view id) {
  // Succeeds rather than fails, so that delete_profile_body can still remove a list entry carrying
  // this id.
  if (is_reserved_profile_id(id)) return Unit{};
  return secret_delete(id);
}

}  // namespace quarnel
