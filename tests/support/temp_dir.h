// Temporary folders for tests, removed with their contents when they go.
//
//   TempDir dir;     // a fresh folder under the system's temporary folder
//   TempHome home;   // HOME and XDG_CONFIG_HOME in a fresh folder, so no test
//                    // touches a real user's files; both are put back after
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarnel::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quarnel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  // The program's per-user folder under XDG_CONFIG_HOME (not made here).
  std::filesystem::path app_dir() const { return root() / "config" / "quarnel-shell"; }
  std::filesystem::path profiles_file() const { return app_dir() / "profiles.json"; }
  // Makes the per-user folder and writes profiles.json.
  void write_profiles(const std::string& content) const;

 private:
  TempDir dir_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_config_home_;
};

}  // namespace quarnel::test
