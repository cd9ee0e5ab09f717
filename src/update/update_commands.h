// The update commands: the update check and ignoring a version.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

// The update commands' entries of the command table, in the order of the
// command interface.
CommandTable update_command_specs();

asio::awaitable<CommandResult> check_update(Invoke& call);
CommandResult ignore_update(Invoke& call);

}  // namespace quarnel::commands
