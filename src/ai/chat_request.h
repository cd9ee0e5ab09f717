// The chat-completion request: its URL and body, and what its answer means.
// Pure functions; sending is the HTTP client's, the key the credential
// store's (chat_command.cpp joins them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_message.h"
#include "http/http_client.h"
#include "lib/app_error.h"

namespace quarnel {

// The base URL trimmed of Unicode white space, then of every trailing "/"
// (white space before the final slashes stays). Also the stored form.
std::string trim_base_url(std::string_view base_url);

// trim_base_url followed by "/chat/completions". Not checked: the HTTP
// client refuses what it cannot use.
std::string chat_url(std::string_view base_url);

// {"messages":[{"content":…,"role":…},…],"model":…,"stream":false}: compact,
// keys in ascending order, the model exactly as given.
std::string chat_body(const std::string& model, const std::vector<ChatMessage>& messages);

// The reply text at /choices/0/message/content of a 2xx answer, or the Ai
// error "API returned <status>: <body>" for any other status, the Http error
// "error decoding response body" for a 2xx body that is not JSON, and the Ai
// error "unexpected API response shape" when no string stands there.
AppResult<std::string> chat_answer(const http::Response& response);

}  // namespace quarnel
