// The two shapes of a program command's entry point. Each reads its own
// arguments (in the order the command declares them) with the readers of
// lib/args.h and returns its answer; the dispatcher hands that to the page.
#pragma once

#include <asio/awaitable.hpp>

#include "lib/invoke.h"

namespace quarnel {

// Runs on the thread that received the call (the main thread).
using SyncCommandFn = CommandResult (*)(Invoke& call);
// Runs as its own task on the async runtime.
using TaskCommandFn = asio::awaitable<CommandResult> (*)(Invoke& call);

}  // namespace quarnel
