// Secrets in the system credential store, one per user key under the
// service "quarnel-shell". A missing entry is not an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace quarnel {

AppResult<std::optional<std::string>> secret_get(std::string_view user);
AppResult<Unit> secret_set(std::string_view user, std::string_view secret);
AppResult<Unit> secret_delete(std::string_view user);

}  // namespace quarnel
