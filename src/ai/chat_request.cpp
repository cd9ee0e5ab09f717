/*
 * Builds the URL and JSON body of a chat request and reads the reply out of the response. Request
 * texts go through nlohmann's JSON type, so quoting is left to the library. On the way back the
 * status is judged first, then whether the body parses, then its shape, and each stage has its own
 * error.
 */
#include "ai/chat_request.h"

#include "http/http_status.h"
#include "lib/invoke.h"
#include "lib/json_limits.h"
#include "lib/unicode_text.h"

namespace quarnel {

namespace {

// The value that an RFC 6901 pointer of plain tokens names, or null.
const json* at_pointer(const json& root, std::initializer_list<std::string_view> tokens) {
  // Walks down one token at a time without copying. In an array only "0" is understood; in an
  // object the same token is an ordinary key.
  const json* at = &root;
  for (std::string_view token : tokens) {
    if (at->is_object()) {
      auto it = at->find(std::string(token));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array() && token == "0") {
      if (at->empty()) return nullptr;
      at = &(*at)[0];
    } else {
      return nullptr;
    }
  }
  return at;
}

}  // namespace

std::string trim_base_url(std::string_view base_url) {
  std::string_view base = trim_white_space(base_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::string chat_url(std::string_view base_url) {
  return trim_base_url(base_url) + "/chat/completions";
}

std::string chat_body(const std::string& model, const std::vector<ChatMessage>& messages) {
  json list = json::array();
  for (const ChatMessage& m : messages) {
    list.push_back(json::object({{"content", m.content}, {"role", m.role}}));
  }
  // nlohmann's objects keep their keys sorted, so both levels come out in
  // ascending order.
  return to_json_text(json{{"messages", std::move(list)}, {"model", model}, {"stream", false}});
}

AppResult<std::string> chat_answer(const http::Response& response) {
  if (!http::is_success(response.status)) {
    // A body that broke off is left out, so the message then ends after the colon.
    std::string body = response.body_error ? std::string() : response.body_text();
    return fail(AppError::ai("API returned " + http::status_text(response.status) + ": " + body));
  }
  // A body that broke off counts as undecodable, even under a 2xx status.
  std::optional<json> doc = response.body_error ? std::nullopt : parse_bounded(response.body);
  if (!doc) return fail(AppError::http("error decoding response body"));
  const json* content = at_pointer(*doc, {"choices", "0", "message", "content"});
  // A null content, or an empty choices array, ends here too.
  if (content == nullptr || !content->is_string()) {
    return fail(AppError::ai("unexpected API response shape"));
  }
  return content->get<std::string>();
}

}  // namespace quarnel
