/*
 * Packs a command name and its arguments into an Invoke, passes it to dispatch_command, and
 * returns whether it was handled along with a future that the responder fills.
 */
#include "support/dispatch_call.h"

#include "ssh/ssh_state.h"

namespace quarnel::test {

StartedCommand start_command(const std::string& name, json args, std::shared_ptr<SshState> sessions,
                             EventSink* events) {
  // Shared with the responder, so the promise outlives this function when the answer comes later.
  auto promise = std::make_shared<std::promise<CommandResult>>();
  StartedCommand started{false, promise->get_future()};
  Invoke call;
  call.command = name;
  call.args = std::move(args);
  call.sessions = sessions ? std::move(sessions) : std::make_shared<SshState>();
  call.events = events;
  call.responder = Responder([promise](CommandResult r) { promise->set_value(std::move(r)); });
  started.handled = dispatch_command(std::move(call));
  return started;
}

}  // namespace quarnel::test
