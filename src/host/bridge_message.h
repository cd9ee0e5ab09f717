// Reading one bridge message from the page: the JSON text
// {"cmd": <name>, "args": <value>}, the arguments optional (an empty object
// when left out), and the text of its answer. Knows nothing of GTK or WebKit
// and never throws: anything that is not such a message, one with other keys
// included, is malformed.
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

// The answer to a message as the page script reads it: "1" and the JSON
// result, or "0" and the error text. Well-formed UTF-8 whatever the text
// held (each ill-formed part becomes U+FFFD): the web engine takes nothing
// else as a string, and would answer the call with no text at all.
std::string bridge_answer(bool ok, std::string_view text);

}  // namespace quarnel::host
