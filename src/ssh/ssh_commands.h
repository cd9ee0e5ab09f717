// The session commands: connect, write, resize and disconnect.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

// The session commands' entries of the command table, in the order of the
// command interface.
CommandTable ssh_command_specs();

asio::awaitable<CommandResult> ssh_connect(Invoke& call);
asio::awaitable<CommandResult> ssh_write(Invoke& call);
// ssh_write without a wait: none when the session's queue is full.
std::optional<CommandResult> ssh_write_now(Invoke& call);
asio::awaitable<CommandResult> ssh_resize(Invoke& call);
asio::awaitable<CommandResult> ssh_disconnect(Invoke& call);

}  // namespace quarnel::commands
