// A command whose body may wait on something the window must never wait on
// (the credential store's prompt): declared as a task whose body runs on the
// blocking pool, so the thread that received the call is free at once and
// the call is answered when the body ends. The body keeps its synchronous
// shape; its answers and texts are unchanged.
#pragma once

#include "lib/command.h"
#include "lib/runtime.h"

namespace quarnel {

template <SyncCommandFn Body>
asio::awaitable<CommandResult> run_body_blocking(Invoke& call) {
  auto body = [&call]() { return Body(call); };
  co_return co_await run_blocking(body);
}

}  // namespace quarnel
