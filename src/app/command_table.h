// The one table of the page's sixteen program commands, joined from the
// subsystems' own lists in the order of the command interface, and calls
// dispatched against it.
#pragma once

#include <string_view>

#include "lib/dispatcher.h"

namespace quarnel {

CommandTable command_table();

// Finds a command of the table by exact, case-sensitive name; null when
// there is none.
const CommandSpec* find_command(std::string_view name);

// Handles one call against the table; false (without answering) when the
// name is not a program command.
bool dispatch_command(Invoke&& call);

}  // namespace quarnel
