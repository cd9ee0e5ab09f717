// The credential store on Linux: the Secret Service (through libsecret),
// one item per (service "quarnel-shell", user key) in the default
// collection. Limits and texts are the same as on Windows.
#include <libsecret/secret.h>

#include "files/secret_entry.h"
#include "files/secret_store.h"
#include "lib/unicode_text.h"

namespace quarnel {

namespace se = secret_entry;

namespace {

// Items are found by their two attributes alone, so an entry made by another
// tool with the same attributes is the same entry.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &kSchema;
}

// Owns a GError and frees it.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
};

// A store that cannot be reached (no session bus, no Secret Service on it,
// a locked collection) versus any other failure of the service.
bool is_unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return true;  // the bus socket cannot be opened
  if (e->domain == SECRET_ERROR) return e->code == SECRET_ERROR_IS_LOCKED;
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        return true;
      default:
        return false;
    }
  }
  return false;
}

AppError from_gerror(const GError* e) {
  const char* message = e->message != nullptr ? e->message : "unknown error";
  return is_unreachable(e) ? se::no_access(message) : se::platform_failure(message);
}

std::string label_for(const std::string& user) { return "Quarnel-Shell secret for " + user; }

}  // namespace

AppResult<std::optional<std::string>> secret_get(std::string_view user) {
  if (auto bad = se::check_entry_limits(user)) return fail(std::move(*bad));
  const std::string key(user);
  ErrorHolder err;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &err.error, "service",
                                                          std::string(se::kService).c_str(),
                                                          "username", key.c_str(), nullptr);
  if (err.error != nullptr) return fail(from_gerror(err.error));
  if (value == nullptr) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::string_view bytes(data != nullptr ? data : "", data != nullptr ? length : 0);
  if (!is_valid_utf8(bytes)) {
    secret_value_unref(value);  // libsecret wipes its own secure copy
    return fail(se::bad_encoding());
  }
  std::optional<std::string> secret(std::in_place, bytes);
  secret_value_unref(value);
  return secret;
}

AppResult<Unit> secret_set(std::string_view user, std::string_view secret) {
  if (auto bad = se::check_entry_limits(user)) return fail(std::move(*bad));
  if (auto bad = se::check_secret_limit(secret)) return fail(std::move(*bad));
  const std::string key(user);
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  ErrorHolder err;
  gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label_for(key).c_str(), value, nullptr, &err.error,
      "service", std::string(se::kService).c_str(), "username", key.c_str(), nullptr);
  secret_value_unref(value);
  if (err.error != nullptr) return fail(from_gerror(err.error));
  if (!stored) return fail(se::platform_failure("the secret was not stored"));
  return Unit{};
}

AppResult<Unit> secret_delete(std::string_view user) {
  if (auto bad = se::check_entry_limits(user)) return fail(std::move(*bad));
  const std::string key(user);
  ErrorHolder err;
  // False without an error means nothing matched, which counts as success.
  secret_password_clear_sync(schema(), nullptr, &err.error, "service",
                             std::string(se::kService).c_str(), "username", key.c_str(), nullptr);
  if (err.error != nullptr) return fail(from_gerror(err.error));
  return Unit{};
}

}  // namespace quarnel
