// The session I/O task: the one owner of a session's shell channel. It relays
// the channel's data messages as output events, applies the requests of the
// session's queue one at a time, and at the end removes the session from the
// table and then emits the closed event ("closed" or "lost").
#pragma once

#include <memory>
#include <string>

#include "lib/events.h"
#include "ssh/connection.h"
#include "ssh/connection_core.h"
#include "ssh/output_flow.h"
#include "ssh/request_queue.h"
#include "ssh/ssh_state.h"

namespace quarnel {

struct SessionIoArgs {
  EventSink* events = nullptr;
  std::string output_event;
  std::string id;
  std::string closed_event;
  std::shared_ptr<RequestQueue> queue;  // the task is its one receiver
  std::shared_ptr<detail::ChannelCore> channel;
  std::shared_ptr<SshConnection> connection;
  std::shared_ptr<SshState> state;
  std::shared_ptr<OutputFlow> flow;
};

// Starts the task on the connection's strand, detached.
void start_session_io(SessionIoArgs args);

}  // namespace quarnel
