// This subsystem's entries of the command table.
#include <array>

#include "ai/ai_commands.h"
#include "lib/blocking_command.h"

namespace quarnel::commands {

CommandTable ai_command_specs() {
  // The two settings commands reach the credential store, which may wait on
  // a prompt for as long as the user leaves it: their bodies run on the
  // blocking pool so the window never waits with them, in one lane because
  // each reads or rewrites ai_config.json whole.
  static constexpr CallOrder kConfigLane = one_lane("ai_config.json");
  static constexpr std::array<CommandSpec, 3> kSpecs{{
      {"ai_get_config", nullptr, run_body_blocking<ai_get_config>, kConfigLane},
      {"ai_save_config", nullptr, run_body_blocking<ai_save_config>, kConfigLane},
      {"ai_chat", nullptr, ai_chat},
  }};
  return kSpecs;
}

}  // namespace quarnel::commands
