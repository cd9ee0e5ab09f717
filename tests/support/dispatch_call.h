// Calls a program command through the dispatcher the way the host does, for
// tests: the returned future receives the call's one answer.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "app/command_table.h"

namespace quarnel::test {

struct StartedCommand {
  bool handled;                       // false: the name is not a program command
  std::future<CommandResult> answer;  // ready once the command has answered
};

// `sessions` null: the call gets an empty session table of its own.
StartedCommand start_command(const std::string& name, json args, std::shared_ptr<SshState> sessions,
                             EventSink* events = nullptr);

}  // namespace quarnel::test
