// The SFTP commands: listing, path resolution and file transfers on a live
// session's connection.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> sftp_list(Invoke& call);
asio::awaitable<CommandResult> sftp_canonicalize(Invoke& call);
asio::awaitable<CommandResult> sftp_download(Invoke& call);
asio::awaitable<CommandResult> sftp_upload(Invoke& call);

}  // namespace quarnel::commands
