/*
 * Keeps the UpdateState record in update.json. Reading falls back to an empty record at each
 * obstacle and writing gives up silently, so callers have no errors to handle. One shape drives
 * both directions. change_update_state joins load, change and save under a mutex;
 * load_update_state and save_update_state on their own do not take it.
 */
#include "update/update_state.h"

#include <mutex>

#include "files/atomic_file.h"
#include "files/config_dir.h"
#include "lib/json_file.h"
#include "lib/unicode_text.h"

namespace quarnel {

namespace {

// Built once, on the first call. A field needs its entry here to be read or written at all, and a
// file that lacks a key is still accepted.
const JsonShape<UpdateState>& update_state_shape() {
  constexpr auto absent = JsonPresence::may_be_absent;
  static const JsonShape<UpdateState> shape =
      JsonShape<UpdateState>("struct UpdateState")
          .text("last_successful_check_utc", &UpdateState::last_successful_check_utc, absent)
          .text("etag", &UpdateState::etag, absent)
          .text("ignored_version", &UpdateState::ignored_version, absent)
          .text("cached_manifest", &UpdateState::cached_manifest, absent)
          .text("telemetry_last_sent_utc_date", &UpdateState::telemetry_last_sent_utc_date, absent)
          .text("telemetry_daily_token", &UpdateState::telemetry_daily_token, absent)
          .text("telemetry_token_utc_date", &UpdateState::telemetry_token_utc_date, absent);
  return shape;
}

std::mutex& state_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

UpdateState parse_update_state(std::string_view text) {
  auto state = read_json_object(text, update_state_shape());
  // One bad field costs the whole record, not just that field.
  if (!state) return UpdateState{};
  return std::move(state).value();
}

std::optional<std::string> write_update_state(const UpdateState& state) {
  auto text = write_json_object(state, update_state_shape());
  if (!text) return std::nullopt;
  return std::move(text).value();
}

std::optional<std::filesystem::path> update_state_path() {
  auto dir = app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "update.json";
}

UpdateState load_update_state() {
  auto path = update_state_path();
  if (!path) return UpdateState{};
  auto text = read_whole_file(*path);
  if (!text || !is_valid_utf8(*text)) return UpdateState{};
  return parse_update_state(*text);
}

void save_update_state(const UpdateState& state) {
  auto path = update_state_path();
  if (!path) return;
  std::error_code ec;
  // The error code overload keeps a failure from throwing; the write below is then tried anyway
  // and its result ignored.
  std::filesystem::create_directories(path->parent_path(), ec);
  auto text = write_update_state(state);
  // A record that cannot be written as text leaves the old file in place.
  if (!text) return;
  (void)write_file_atomically(*path, *text);
}

void change_update_state(const std::function<void(UpdateState&)>& change) {
  // The mutex is not recursive, so `change` must not call change_update_state itself.
  std::lock_guard lock(state_file_mutex());
  UpdateState state = load_update_state();
  change(state);
  save_update_state(state);
}

}  // namespace quarnel
