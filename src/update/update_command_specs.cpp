// This subsystem's entries of the command table.
#include <array>

#include "update/update_commands.h"

namespace quarnel::commands {

CommandTable update_command_specs() {
  static constexpr std::array<CommandSpec, 2> kSpecs{{
      {"check_update", nullptr, check_update},
      {"ignore_update", ignore_update},
  }};
  return kSpecs;
}

}  // namespace quarnel::commands
