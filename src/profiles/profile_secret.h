// A profile's secret: the credential-store entry whose user key is the
// profile's id. The AI key's entry shares the service under the user key
// "ai-api-key", so that id is never a profile's: it reads as having no
// secret, and nothing is written or deleted under it for a profile. Every
// profile id reaches the credential store through these three.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace quarnel {

// The AI key's user key in the credential store.
inline constexpr std::string_view kAiKeyUser = "ai-api-key";

// Whether an id can never be a profile's (it names another entry).
bool is_reserved_profile_id(std::string_view id);

// The error of saving a profile under a reserved id.
AppError reserved_profile_id(std::string_view id);

// The profile's stored secret; none for a reserved id.
AppResult<std::optional<std::string>> profile_secret_get(std::string_view id);
// Stores the profile's secret; a reserved id fails.
AppResult<Unit> profile_secret_set(std::string_view id, std::string_view secret);
// Deletes the profile's secret; for a reserved id there is none to delete.
AppResult<Unit> profile_secret_delete(std::string_view id);

}  // namespace quarnel
