// Reading one bridge message from the page: the JSON text
// {"cmd": <name>, "args": <value>}, or {"cmd": <name>, "bytes": true} for a
// call that carries a raw byte body. Knows nothing of GTK or WebKit and
// never throws: anything that is not such a message is malformed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/invoke.h"

namespace quarnel::host {

// The answer to every message the host cannot read.
inline constexpr std::string_view kMalformedBridgeMessage = "malformed bridge message";

struct BridgeMessage {
  std::string command;
  std::optional<json> args;  // none: the call carried a raw byte body
};

// Reads a message. Arguments nested deeper than kMaxJsonDepth levels are
// refused before any of their value is built. The text may hold a secret
// (a password, a pass phrase, a key): it is wiped once read, whatever the
// outcome. None: the message is malformed.
std::optional<BridgeMessage> read_bridge_message(std::string& text);

}  // namespace quarnel::host
