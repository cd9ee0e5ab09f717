// The SFTP commands: listing, path resolution and file transfers on a live
// session's connection.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

// The SFTP commands' entries of the command table, in the order of the
// command interface.
CommandTable sftp_command_specs();

asio::awaitable<CommandResult> sftp_list(Invoke& call);
asio::awaitable<CommandResult> sftp_canonicalize(Invoke& call);
asio::awaitable<CommandResult> sftp_download(Invoke& call);
asio::awaitable<CommandResult> sftp_upload(Invoke& call);

}  // namespace quarnel::commands
