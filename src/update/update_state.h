// update.json in the per-user folder: what the update check and the daily
// usage ping remember between runs. Every field is a text; empty means never
// or none.
//
// Nothing is kept in memory: each operation loads the file, and stores only
// its own fields through change_update_state, which re-reads the file under a
// short process-wide lock just before writing. No lock is held while a check
// waits for the network, and no operation undoes another's fields.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

struct UpdateState {
  std::string last_successful_check_utc;
  std::string etag;
  std::string ignored_version;
  std::string cached_manifest;
  std::string telemetry_last_sent_utc_date;
  std::string telemetry_daily_token;
  std::string telemetry_token_utc_date;

  bool operator==(const UpdateState&) const = default;
};

// The file's text read strictly; any fault gives the all-empty record.
UpdateState parse_update_state(std::string_view text);
// The pretty-printed object with the seven keys in the record's order; none
// when a field is not valid UTF-8.
std::optional<std::string> write_update_state(const UpdateState& state);

// app_config_dir joined with "update.json"; none without a per-user folder.
std::optional<std::filesystem::path> update_state_path();

// Never fails: a missing, unreadable, non-UTF-8 or malformed file reads as
// the all-empty record.
UpdateState load_update_state();
// Creates the folder and replaces the file in one step; failures are ignored.
void save_update_state(const UpdateState& state);

// Loads the file, lets `change` set the caller's own fields and saves it,
// all under one short lock shared by every caller in the process.
void change_update_state(const std::function<void(UpdateState&)>& change);

}  // namespace quarnel
