// What every credential-store back end shares: the service name, how an
// entry is named, the size limits checked before the store is asked, and
// the store's error texts. No platform code here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "lib/version.h"

namespace quarnel::secret_entry {

inline constexpr std::string_view kService = "quarnel-shell";
inline constexpr std::size_t kMaxUserBytes = 513;
inline constexpr std::size_t kMaxTargetBytes = 32767;
inline constexpr std::size_t kMaxAliasOrCommentBytes = 256;
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

// The comment stored with an entry: names the writer; never read back.
inline constexpr std::string_view kComment = "quarnel-shell " QUARNEL_VERSION " credential store";

// The entry's target name: the user key, ".", the service name.
std::string target_name(std::string_view user);

// The limits every read, write and delete checks first (user key, target
// name, alias and comment), in that order; the error of the first broken.
std::optional<AppError> check_entry_limits(std::string_view user);

// The extra limit of a write: the secret's UTF-16 form.
std::optional<AppError> check_secret_limit(std::string_view secret);

// The store's error texts, as CredentialStore errors.
AppError platform_failure(std::string_view detail);
AppError no_access(std::string_view detail);
AppError no_entry();
AppError bad_encoding();
AppError too_long(std::string_view attribute, std::size_t limit);
AppError invalid_attribute(std::string_view attribute, std::string_view reason);

}  // namespace quarnel::secret_entry
