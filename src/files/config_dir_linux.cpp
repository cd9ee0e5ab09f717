// The per-user folder on Linux: the user's configuration folder
// ($XDG_CONFIG_HOME when it is set and absolute, else ~/.config) joined with
// "quarnel-shell".
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "files/config_dir.h"

namespace quarnel {

namespace {

// The absolute path in an environment variable, or empty.
std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  std::filesystem::path p(value);
  return p.is_absolute() ? p : std::filesystem::path();
}

}  // namespace

// $HOME, or the home folder of the user database entry when it is unset.
std::filesystem::path user_home_dir() {
  if (auto home = absolute_env("HOME"); !home.empty()) return home;
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return {};
  }
  std::filesystem::path p(found->pw_dir);
  return p.is_absolute() ? p : std::filesystem::path();
}

AppResult<std::filesystem::path> app_config_dir() {
  std::filesystem::path base = absolute_env("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::filesystem::path home = user_home_dir();
    if (home.empty()) return fail(AppError::config("cannot resolve user config directory"));
    base = home / ".config";
  }
  return base / "quarnel-shell";
}

}  // namespace quarnel
