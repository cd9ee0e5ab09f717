#include "files/secret_entry.h"

#include "files/secret_store.h"
#include "lib/unicode_text.h"

namespace quarnel::secret_entry {

std::string target_name(std::string_view user) {
  std::string target(user);
  target += '.';
  target += kService;
  return target;
}

std::optional<AppError> check_entry_limits(std::string_view user) {
  if (user.size() > kMaxUserBytes) return too_long("user", kMaxUserBytes);
  // Keys come from JSON text and are UTF-8; anything else cannot name an
  // entry on either platform.
  if (!is_valid_utf8(user)) return invalid_attribute("user", "not valid UTF-8");
  // Both platforms take the key as a zero-terminated string: "a\0b" would
  // name the entry of "a".
  if (user.find('\0') != std::string_view::npos) {
    return invalid_attribute("user", "contains a NUL character");
  }
  const std::string target = target_name(user);
  if (target.empty()) return invalid_attribute("target", "cannot be empty");
  if (target.size() > kMaxTargetBytes) return too_long("target", kMaxTargetBytes);
  // The alias is empty and the comment fixed; both are far below the limit.
  static_assert(kComment.size() <= kMaxAliasOrCommentBytes);
  return std::nullopt;
}

std::optional<AppError> check_secret_limit(std::string_view secret) {
  if (!is_valid_utf8(secret)) return invalid_attribute("password", "not valid UTF-8");
  if (utf16_length(secret) * 2 > kMaxSecretUtf16Bytes) {
    return too_long("password encoded as UTF-16", kMaxSecretUtf16Bytes);
  }
  return std::nullopt;
}

AppError platform_failure(std::string_view detail) {
  return AppError::credential_store("Platform secure storage failure: " + std::string(detail));
}

AppError no_access(std::string_view detail) {
  return AppError::credential_store("Couldn't access platform secure storage: " +
                                    std::string(detail));
}

AppError no_entry() {
  return AppError::credential_store("No matching entry found in secure storage");
}

AppError bad_encoding() { return AppError::credential_store("Data is not UTF-8 encoded"); }

AppError too_long(std::string_view attribute, std::size_t limit) {
  return AppError::credential_store("Attribute '" + std::string(attribute) +
                                    "' is longer than platform limit of " + std::to_string(limit) +
                                    " chars");
}

AppError invalid_attribute(std::string_view attribute, std::string_view reason) {
  return AppError::credential_store("Attribute " + std::string(attribute) +
                                    " is invalid: " + std::string(reason));
}

}  // namespace quarnel::secret_entry
