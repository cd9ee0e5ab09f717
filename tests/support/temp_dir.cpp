/*
 * Makes uniquely named folders that last as long as their objects, and points the process's HOME
 * and XDG_CONFIG_HOME into one of them. The environment belongs to the whole process, so nested
 * TempHome objects must end in reverse order for the first values to come back.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

#include "support/files.h"

namespace quarnel::test {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_of(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's within tmpl itself, so tmpl holds the real name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  // mkdtemp leaves the folder to its owner alone; this lets others pass through it, but not list
  // it.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TempHome::TempHome()
    : dir_("quarnel-home"), old_home_(env_of("HOME")), old_config_home_(env_of("XDG_CONFIG_HOME")) {
  ::setenv("HOME", root().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
}

TempHome::~TempHome() {
  restore_env("HOME", old_home_);
  restore_env("XDG_CONFIG_HOME", old_config_home_);
}

void TempHome::write_profiles(const std::string& content) const {
  fs::create_directories(app_dir());
  write_file(profiles_file(), content);
}

}  // namespace quarnel::test
