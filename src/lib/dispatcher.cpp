#include "lib/dispatcher.h"

#include <memory>
#include <string>

#include "lib/ordered_lanes.h"
#include "lib/runtime.h"

namespace quarnel {

namespace {

// Runs one task command to its end and answers its call.
asio::awaitable<void> run_task(std::shared_ptr<Invoke> call, TaskCommandFn fn) {
  CommandResult result = co_await fn(*call);
  send_invoke_response(*call, std::move(result));
}

// The lane of a call: the value of its lane argument when that is a string.
std::string lane_key(const Invoke& call, std::string_view argument) {
  if (call.args.is_object()) {
    auto it = call.args.find(argument);
    if (it != call.args.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string();
}

// The named lanes, apart from the per-argument ones so the two never meet.
OrderedLanes& named_lanes() {
  static OrderedLanes* lanes = new OrderedLanes();
  return *lanes;
}

}  // namespace

const CommandSpec* find_command(CommandTable table, std::string_view name) {
  for (const CommandSpec& spec : table) {
    if (spec.name.size() == name.size() && spec.name == name) return &spec;
  }
  return nullptr;
}

bool dispatch_command(CommandTable table, Invoke&& call) {
  const CommandSpec* spec = find_command(table, call.command);
  if (spec == nullptr) return false;
  if (spec->sync != nullptr) {
    CommandResult result = spec->sync(call);
    send_invoke_response(call, std::move(result));
    return true;
  }
  auto owned = std::make_shared<Invoke>(std::move(call));
  TaskCommandFn fn = spec->task;
  std::string_view argument = spec->order.lane_argument;
  if (!spec->order.lane.empty()) {
    named_lanes().spawn(std::string(spec->order.lane),
                        [owned, fn]() { return run_task(owned, fn); });
  } else if (!argument.empty() && spec->now != nullptr) {
    // Answered at once when the lane is idle and the shortcut can do it
    // without waiting: no hop to a runtime thread and back.
    NowCommandFn now = spec->now;
    OrderedLanes::shared().run_or_spawn(
        lane_key(*owned, argument),
        [&owned, now]() {
          std::optional<CommandResult> result = now(*owned);
          if (!result) return false;
          send_invoke_response(*owned, std::move(*result));
          return true;
        },
        [owned, fn]() { return run_task(owned, fn); });
  } else if (!argument.empty()) {
    OrderedLanes::shared().spawn(lane_key(*owned, argument),
                                 [owned, fn]() { return run_task(owned, fn); });
  } else {
    spawn_detached(run_task(std::move(owned), fn));
  }
  return true;
}

}  // namespace quarnel
