// Dispatches a program command's call against a command table (the
// composition root assembles the one table from the subsystems' lists).
// Synchronous commands run on the calling thread; the others run as tasks on
// the async runtime, ordered as their spec says. A name outside the table is
// not handled and the host refuses it.
#pragma once

#include <string_view>

#include "lib/command.h"

namespace quarnel {

// Finds a command by exact, case-sensitive name; null when there is none.
const CommandSpec* find_command(CommandTable table, std::string_view name);

// Handles one call. Returns false (without answering) when the name is not in
// the table; otherwise the call is answered exactly once, now or when its
// task ends.
bool dispatch_command(CommandTable table, Invoke&& call);

}  // namespace quarnel
