// A bridge message from the page (any text) read as the host reads it, then
// dispatched to a command that reads every kind of argument, the profile
// editor's and the AI chat's records included. Arguments that get through
// are never nested deeper than the limit, and are dumped as the event path
// dumps them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/chat_message.h"
#include "host/bridge_message.h"
#include "lib/args.h"
#include "lib/dispatcher.h"
#include "lib/json_limits.h"
#include "profiles/profile_input.h"

namespace {

using quarnel::json;

quarnel::CommandResult read_everything(quarnel::Invoke& call) {
  (void)quarnel::read_string_arg(call, "sessionId");
  (void)quarnel::read_optional_string_arg(call, "keyPath");
  (void)quarnel::read_bool_arg(call, "force");
  (void)quarnel::read_u32_arg(call, "cols");
  (void)quarnel::read_bytes_arg(call, "data");
  (void)quarnel::read_record_arg(call, "input", quarnel::parse_profile_input);
  (void)quarnel::read_record_arg(call, "messages", quarnel::parse_chat_messages);
  (void)quarnel::describe_json_value(call.args);
  return std::string("null");
}

constexpr quarnel::CommandSpec kTable[] = {{"read_everything", read_everything}};

// The deepest nesting of arrays and objects, counted without recursion.
int depth_of(const json& root) {
  int deepest = 0;
  std::vector<std::pair<const json*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [value, depth] = todo.back();
    todo.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const json& child : *value) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto message = quarnel::host::read_bridge_message(text);
  if (!text.empty()) std::abort();
  if (!message) return 0;
  if (depth_of(message->args) > quarnel::kMaxJsonDepth) std::abort();
  (void)quarnel::to_json_text(message->args);
  bool answered = false;
  quarnel::Invoke call{
      "read_everything", std::move(message->args),
      quarnel::Responder([&answered](quarnel::CommandResult) { answered = true; })};
  if (!quarnel::dispatch_command(kTable, std::move(call)) || !answered) std::abort();
  return 0;
}
