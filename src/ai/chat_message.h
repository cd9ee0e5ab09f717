// One turn of a conversation as the page sends it, and the reader of the
// `messages` argument of ai_chat.
#pragma once

#include <string>
#include <vector>

#include "lib/invoke.h"
#include "lib/result.h"

namespace quarnel {

struct ChatMessage {
  std::string role;  // passed on unchecked
  std::string content;
};

// Reads an array of {role, content} objects (other keys ignored). The error
// is the detail of the argument error: "missing field `role`" (role is
// reported before content), or the reader's type description, such as
// "invalid type: integer `1`, expected struct ChatMessage".
Result<std::vector<ChatMessage>, std::string> parse_chat_messages(const json& value);

}  // namespace quarnel
