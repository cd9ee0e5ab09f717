// This subsystem's entries of the command table.
#include <array>

#include "profiles/profile_commands.h"

namespace quarnel::commands {

CommandTable profile_command_specs() {
  static constexpr std::array<CommandSpec, 3> kSpecs{{
      {"list_profiles", list_profiles},
      {"save_profile", save_profile},
      {"delete_profile", delete_profile},
  }};
  return kSpecs;
}

}  // namespace quarnel::commands
