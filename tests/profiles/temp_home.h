// A temporary per-user configuration root for one test: XDG_CONFIG_HOME and
// HOME point into a fresh folder that is removed afterwards, so no test
// touches a real user's files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quarnel::testing {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-profiles-XXXXXX");
    root_ = mkdtemp(pattern.data());
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path app_dir() const { return root_ / "config" / "quarnel-shell"; }
  std::filesystem::path profiles_file() const { return app_dir() / "profiles.json"; }

  void write_profiles(const std::string& content) const {
    std::filesystem::create_directories(app_dir());
    std::ofstream(profiles_file(), std::ios::binary) << content;
  }

 private:
  std::filesystem::path root_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace quarnel::testing
