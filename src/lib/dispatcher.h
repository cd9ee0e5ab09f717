// The command dispatcher: the one table of the page's sixteen program
// commands. Synchronous commands run on the calling thread; the others run
// as tasks on the async runtime. A name outside the table is not handled and
// the host refuses it.
#pragma once

#include <span>
#include <string_view>

#include "lib/command.h"

namespace quarnel {

struct CommandSpec {
  std::string_view name;
  SyncCommandFn sync = nullptr;  // exactly one of sync and task is set
  TaskCommandFn task = nullptr;
};

// The table, in the order of the command interface.
std::span<const CommandSpec> command_table();

// Finds a command by exact, case-sensitive name; null when there is none.
const CommandSpec* find_command(std::string_view name);

// Handles one call. Returns false (without answering) when the name is not a
// program command; otherwise the call is answered exactly once, now or when
// its task ends.
bool dispatch_command(Invoke&& call);

}  // namespace quarnel
