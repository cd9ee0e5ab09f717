/*
 * Joins the subsystems' command lists into one table and answers lookups and dispatches from it.
 * The table is built on first use and shared by all later calls.
 */
#include "app/command_table.h"

#include <vector>

#include "ai/ai_commands.h"
#include "profiles/profile_commands.h"
#include "sftp/sftp_commands.h"
#include "ssh/ssh_commands.h"
#include "update/update_commands.h"

namespace quarnel {

namespace {

std::vector<CommandSpec> join_tables() {
  std::vector<CommandSpec> all;
  for (CommandTable part : {commands::profile_command_specs(), commands::ssh_command_specs(),
                            commands::sftp_command_specs(), commands::ai_command_specs(),
                            commands::update_command_specs()}) {
    // Appending keeps the order of the parts and of the entries within each.
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace

CommandTable command_table() {
  static const std::vector<CommandSpec> table = join_tables();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // Calls the two-argument overload, not itself.
  return find_command(command_table(), name);
}

bool dispatch_command(Invoke&& call) { return dispatch_command(command_table(), std::move(call)); }

}  // namespace quarnel
