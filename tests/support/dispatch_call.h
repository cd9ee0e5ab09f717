// Calls a program command through the dispatcher the way the host does, for
// tests: the returned future receives the call's one answer.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/command_table.h"

namespace quarnel::test {

struct StartedCommand {
  bool handled;                       // false: the name is not a program command
  std::future<CommandResult> answer;  // ready once the command has answered
};

// `args` none stands for a call that carried a raw byte body.
inline StartedCommand start_command(const std::string& name, std::optional<json> args,
                                    const StateRegistry* state, EventSink* events = nullptr) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  StartedCommand started{false, promise->get_future()};
  Invoke call;
  call.command = name;
  call.args = std::move(args);
  call.state = state;
  call.events = events;
  call.responder = Responder([promise](CommandResult r) { promise->set_value(std::move(r)); });
  started.handled = dispatch_command(std::move(call));
  return started;
}

}  // namespace quarnel::test
