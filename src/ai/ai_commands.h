// The AI commands: settings and the chat-completion request.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

// The AI commands' entries of the command table, in the order of the
// command interface.
CommandTable ai_command_specs();

CommandResult ai_get_config(Invoke& call);
CommandResult ai_save_config(Invoke& call);
asio::awaitable<CommandResult> ai_chat(Invoke& call);

}  // namespace quarnel::commands
