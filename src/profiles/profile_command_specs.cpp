// This subsystem's entries of the command table.
#include <array>

#include "lib/blocking_command.h"
#include "profiles/profile_commands.h"

namespace quarnel::commands {

CommandTable profile_command_specs() {
  // Tasks whose bodies run on the blocking pool: the credential store may
  // wait on a prompt for as long as the user leaves it, and the window must
  // not wait with it. One lane: each reads and rewrites profiles.json whole,
  // so they never overlap, as they did not on the window's thread.
  static constexpr CallOrder kProfileLane = one_lane("profiles.json");
  static constexpr std::array<CommandSpec, 3> kSpecs{{
      {"list_profiles", nullptr, run_body_blocking<list_profiles>, kProfileLane},
      {"save_profile", nullptr, run_body_blocking<save_profile>, kProfileLane},
      {"delete_profile", nullptr, run_body_blocking<delete_profile>, kProfileLane},
  }};
  return kSpecs;
}

}  // namespace quarnel::commands
