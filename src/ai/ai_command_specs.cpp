// This subsystem's entries of the command table.
#include <array>

#include "ai/ai_commands.h"

namespace quarnel::commands {

CommandTable ai_command_specs() {
  static constexpr std::array<CommandSpec, 3> kSpecs{{
      {"ai_get_config", ai_get_config},
      {"ai_save_config", ai_save_config},
      {"ai_chat", nullptr, ai_chat},
  }};
  return kSpecs;
}

}  // namespace quarnel::commands
