// A program command as its subsystem declares it: its name, its entry point
// (one of two shapes) and how its calls are ordered among themselves. Each
// entry point reads its own arguments (in the order the command declares
// them) with the readers of lib/args.h and returns its answer; the
// dispatcher hands that to the page.
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "lib/invoke.h"

namespace quarnel {

// Runs on the thread that received the call (the main thread).
using SyncCommandFn = CommandResult (*)(Invoke& call);
// Runs as its own task on the async runtime.
using TaskCommandFn = asio::awaitable<CommandResult> (*)(Invoke& call);
// A task command's shortcut: runs on the thread that received the call, only
// while the call's lane is idle, and must not wait. Its answer is the call's;
// none means "not now", and the call goes on to the task as usual.
using NowCommandFn = std::optional<CommandResult> (*)(Invoke& call);

// How the calls of one task command are ordered. With no lane argument each
// call runs as its own task, in no set order. With one, calls that carry the
// same value of that string argument start in arrival order and each
// finishes before the next starts (one lane per value); a call without the
// argument, or with a value that is not a string, goes in the lane of "".
//
// A named lane instead holds the calls of every command that names it: they
// run one at a time in arrival order (commands that read and rewrite one
// file whole).
struct CallOrder {
  std::string_view lane_argument;
  std::string_view lane;
};

inline constexpr CallOrder kUnordered{};
constexpr CallOrder one_lane_per(std::string_view argument) { return CallOrder{argument, {}}; }
constexpr CallOrder one_lane(std::string_view lane) { return CallOrder{{}, lane}; }

struct CommandSpec {
  std::string_view name;
  SyncCommandFn sync = nullptr;  // exactly one of sync and task is set
  TaskCommandFn task = nullptr;
  CallOrder order = kUnordered;  // task commands only
  NowCommandFn now = nullptr;    // optional, for task commands with a lane argument
};

// A list of command specs: a subsystem's own, or the one table of all.
using CommandTable = std::span<const CommandSpec>;

}  // namespace quarnel
