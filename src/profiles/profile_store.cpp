#include "profiles/profile_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "files/atomic_file.h"
#include "files/config_dir.h"
#include "lib/unicode_text.h"
#include "profiles/profile_file.h"

namespace quarnel {

namespace {

constexpr const char* kFileName = "profiles.json";

}  // namespace

AppResult<std::vector<Profile>> load_profiles() {
  auto dir = app_config_dir();
  if (!dir) return fail(std::move(dir).error());
  const std::filesystem::path path = *dir / kFileName;
  // Only a file that does not exist means no profiles yet. Any other failure
  // (a dangling or looping link, a file where the folder should be, an I/O
  // error) is reported, so that a save never replaces a file it could not
  // read. The link itself is looked at: a link to nowhere is not "no file".
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::vector<Profile>{};
    return fail(AppError::io_errno(errno));
  }
  auto text = read_whole_file(path);
  if (!text) return fail(std::move(text).error());
  if (!is_valid_utf8(*text)) return fail(AppError::io("stream did not contain valid UTF-8"));
  auto profiles = parse_profiles_file(*text);
  if (!profiles) return fail(AppError::json(std::move(profiles).error()));
  return std::move(profiles).value();
}

AppResult<Unit> save_profiles(const std::vector<Profile>& profiles) {
  auto dir = app_config_dir();
  if (!dir) return fail(std::move(dir).error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(AppError::io_errno(ec.value()));
  auto text = write_profiles_file(profiles);
  if (!text) return fail(AppError::json(std::move(text).error()));
  return write_file_atomically(*dir / kFileName, *text);
}

AppResult<Profile> find_profile(std::string_view id) {
  auto profiles = load_profiles();
  if (!profiles) return fail(std::move(profiles).error());
  for (Profile& p : *profiles) {
    if (p.id == id) return std::move(p);
  }
  return fail(AppError::config("profile not found: " + std::string(id)));
}

}  // namespace quarnel
