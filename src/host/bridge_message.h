// Reading one bridge message from the page: the JSON text
// {"cmd": <name>, "args": <value>}, the arguments optional (an empty object
// when left out). Knows nothing of GTK or WebKit and never throws: anything
// that is not such a message, one with other keys included, is malformed.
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
  json args;
};

// Reads a message. Arguments nested deeper than kMaxJsonDepth levels are
// refused before any of their value is built. The text may hold a secret
// (a password, a pass phrase, a key): it is wiped once read, whatever the
// outcome. None: the message is malformed.
std::optional<BridgeMessage> read_bridge_message(std::string& text);

}  // namespace quarnel::host
