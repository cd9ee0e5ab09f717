// The profile commands: list, save and delete connection profiles.
#pragma once

#include "lib/command.h"

namespace quarnel::commands {

// The profile commands' entries of the command table, in the order of the
// command interface.
CommandTable profile_command_specs();

// The bodies, which may wait on the credential store; the table runs them
// off the thread that received the call.
CommandResult list_profiles(Invoke& call);
CommandResult save_profile(Invoke& call);
CommandResult delete_profile(Invoke& call);

}  // namespace quarnel::commands
