// The session commands: connect, write, resize and disconnect.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> ssh_connect(Invoke& call);
asio::awaitable<CommandResult> ssh_write(Invoke& call);
asio::awaitable<CommandResult> ssh_resize(Invoke& call);
asio::awaitable<CommandResult> ssh_disconnect(Invoke& call);

}  // namespace quarnel::commands
