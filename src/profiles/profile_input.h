// The JSON forms of profiles on the command interface: `ProfileInput` as
// `save_profile` receives it, and `Profile`/`ProfileSummary` as answered.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lib/result.h"
#include "profiles/profile_store.h"

namespace quarnel {

struct ProfileInput {
  std::string id;  // empty: a new profile
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string auth_type;
  std::optional<std::string> key_path;
};

// Reads the "input" argument; the error is the detail of the argument error
// ("missing field `name`", "invalid type: ...", "invalid value: ...").
Result<ProfileInput, std::string> parse_profile_input(const nlohmann::json& value);

// A profile with its keys in field order; keyPath only when present.
nlohmann::ordered_json profile_to_json(const Profile& profile);

}  // namespace quarnel
