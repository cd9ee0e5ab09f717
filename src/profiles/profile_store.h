// The profile store: profiles.json in the per-user folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"

namespace quarnel {

struct Profile {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string auth_type;  // "password" or "privateKey"
  std::optional<std::string> key_path;
};

AppResult<std::vector<Profile>> load_profiles();
AppResult<Unit> save_profiles(const std::vector<Profile>& profiles);
AppResult<Profile> find_profile(std::string_view id);

}  // namespace quarnel
