// The update commands: the update check and ignoring a version.
#pragma once

#include <string_view>

#include "lib/command.h"

namespace quarnel::commands {

// The update commands' entries of the command table, in the order of the
// command interface.
CommandTable update_command_specs();

asio::awaitable<CommandResult> check_update(Invoke& call);
CommandResult ignore_update(Invoke& call);

// ignore_update's body: stores the version trimmed of white space at both
// ends (blank clears it); never reports an error.
void ignore_update_version(std::string_view version);

}  // namespace quarnel::commands
