#include "host/bridge_message.h"

#include "lib/json_limits.h"
#include "lib/unicode_text.h"
#include "lib/wipe.h"

namespace quarnel::host {

namespace {

// The envelope's fields, checked without any call that throws.
std::optional<BridgeMessage> read_envelope(json& message) {
  if (!message.is_object()) return std::nullopt;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
  auto args = message.find("args");
  if (message.size() != (args != message.end() ? 2u : 1u)) return std::nullopt;
  BridgeMessage out;
  out.command = std::move(cmd->get_ref<std::string&>());
  // Moved, not copied: a copy would recurse once per level.
  out.args = args != message.end() ? std::move(*args) : json::object();
  return out;
}

}  // namespace

std::optional<BridgeMessage> read_bridge_message(std::string& text) {
  // The envelope object is level 0, so its arguments may open kMaxJsonDepth
  // levels below it.
  std::optional<json> message = parse_bounded(text);
  wipe_text(text);
  if (!message) return std::nullopt;
  return read_envelope(*message);
}

std::string bridge_answer(bool ok, std::string_view text) {
  std::string answer(ok ? "1" : "0");
  if (is_valid_utf8(text)) {
    answer.append(text);
  } else {
    answer.append(utf8_lossy(text));
  }
  return answer;
}

}  // namespace quarnel::host
