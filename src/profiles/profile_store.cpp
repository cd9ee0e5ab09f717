/*
 * Reads and writes the profile list as one whole file, with no copy kept in memory. A change is
 * therefore a load, an edit and a save, and two of these must not overlap or the later save
 * discards the earlier one's change.
 */
#include "profiles/profile_store.h"

#include <system_error>

#include "files/atomic_file.h"
#include "files/config_dir.h"
#include "profiles/profile_file.h"

namespace quarnel {

namespace {

constexpr const char* kFileName = "profiles.json";

}  // namespace

AppResult<std::vector<Profile>> load_profiles() {
  auto dir = app_config_dir();
  if (!dir) return fail(std::move(dir).error());
  // No file means no profiles yet; a file that cannot be read is an error,
  // so that a save never replaces it.
  auto text = read_text_file_if_present(*dir / kFileName);
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::vector<Profile>{};
  auto profiles = parse_profiles_file(**text);
  if (!profiles) return fail(AppError::json(std::move(profiles).error()));
  return std::move(profiles).value();
}

AppResult<Unit> save_profiles(const std::vector<Profile>& profiles) {
  auto dir = app_config_dir();
  if (!dir) return fail(std::move(dir).error());
  std::error_code ec;
  // A folder that already exists sets no error.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(AppError::io_errno(ec.value()));
  // The text is built in full before the file is touched, so a field with invalid UTF-8 leaves the
  // old file as it was.
  auto text = write_profiles_file(profiles);
  if (!text) return fail(AppError::json(std::move(text).error()));
  return write_file_atomically(*dir / kFileName, *text);
}

AppResult<Profile> find_profile(std::string_view id) {
  auto profiles = load_profiles();
  if (!profiles) return fail(std::move(profiles).error());
  for (Profile& p : *profiles) {
    // Moving is fine because the list is a local copy read for this call.
    if (p.id == id) return std::move(p);
  }
  return fail(AppError::config("profile not found: " + std::string(id)));
}

}  // namespace quarnel
