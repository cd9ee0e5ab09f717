// The chat-completion call behind ai_chat: read the key, send the
// conversation, read the reply. Each call is independent; nothing is kept.
#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <vector>

#include "ai/chat_message.h"
#include "http/http_client.h"
#include "lib/app_error.h"

namespace quarnel {

struct ChatCall {
  std::string base_url;
  std::string model;
  std::vector<ChatMessage> messages;
};

// The reply, or the AppError of the first step that failed. `options` is
// what the command passes (chat_request_options, chat_limits.h); tests hand
// in a CA to trust or shorter limits. Without max_body_bytes the answer is
// bounded by kMaxAnswerBytes. A total_limit that passes is the Ai error of
// request_limit_text, an answer above max_body_bytes the Http error of
// answer_size_text, whatever the status. Pass both by name (see
// http_client.h).
asio::awaitable<AppResult<std::string>> chat_completion(ChatCall call, http::Options options);

}  // namespace quarnel
