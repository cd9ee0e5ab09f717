// The update commands: the update check and ignoring a version.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> check_update(Invoke& call);
CommandResult ignore_update(Invoke& call);

}  // namespace quarnel::commands
