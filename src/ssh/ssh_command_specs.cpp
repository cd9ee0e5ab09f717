// This subsystem's entries of the command table.
#include <array>

#include "ssh/ssh_commands.h"

namespace quarnel::commands {

CommandTable ssh_command_specs() {
  static constexpr std::array<CommandSpec, 4> kSpecs{{
      {"ssh_connect", nullptr, ssh_connect},
      {"ssh_write", nullptr, ssh_write, one_lane_per("sessionId"), ssh_write_now},
      // In the session's lane with its writes: a resize that waits for room
      // in the queue keeps its place ahead of later calls.
      {"ssh_resize", nullptr, ssh_resize, one_lane_per("sessionId")},
      {"ssh_disconnect", nullptr, ssh_disconnect},
  }};
  return kSpecs;
}

}  // namespace quarnel::commands
