#include "ai/chat_command.h"

#include "ai/ai_key.h"
#include "ai/chat_limits.h"
#include "ai/chat_request.h"
#include "files/secret_store.h"
#include "lib/runtime.h"
#include "lib/wipe.h"

namespace quarnel {

namespace {

// The stored key; the Ai error when there is none.
asio::awaitable<AppResult<std::string>> read_key() {
  auto job = [] { return secret_get(kAiKeyUser); };
  auto key = co_await run_blocking(std::move(job));
  if (!key) co_return fail(std::move(key).error());
  if (!key->has_value()) co_return fail(AppError::ai("AI API key is not set"));
  co_return std::move(**key);
}

http::Request chat_post(const ChatCall& call, std::string& key) {
  http::Request request;
  request.method = "POST";
  request.url = chat_url(call.base_url);
  request.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
  request.body = chat_body(call.model, call.messages);
  wipe_text(key);
  return request;
}

// The limits a failed exchange ran into, in the texts the user reads; any
// other failure is the client's own description.
struct PassedLimits {
  std::optional<std::chrono::milliseconds> total_limit;
  std::size_t max_body_bytes;

  AppError error_of(http::Error error) const {
    if (error.kind == http::ErrorKind::TimedOut && total_limit)
      return AppError::ai(request_limit_text(*total_limit));
    if (error.kind == http::ErrorKind::BodyTooLarge)
      return AppError::http(answer_size_text(max_body_bytes));
    return AppError::http(std::move(error.text));
  }
};

// A limit that passed while the body was read ends the call whatever the
// status: the answer is cut, and the user learns which limit cut it.
bool cut_by_a_limit(const http::Response& response) {
  if (!response.body_error) return false;
  auto kind = response.body_error->kind;
  return kind == http::ErrorKind::TimedOut || kind == http::ErrorKind::BodyTooLarge;
}

}  // namespace

asio::awaitable<AppResult<std::string>> chat_completion(ChatCall call, http::Options options) {
  auto key = co_await read_key();
  if (!key) co_return fail(std::move(key).error());
  http::Request request = chat_post(call, *key);
  if (!options.max_body_bytes) options.max_body_bytes = kMaxAnswerBytes;
  const PassedLimits limits{options.total_limit, *options.max_body_bytes};
  auto response = co_await http::send(std::move(request), std::move(options));
  if (!response) co_return fail(limits.error_of(std::move(response).error()));
  if (cut_by_a_limit(*response)) co_return fail(limits.error_of(*response->body_error));
  co_return chat_answer(*response);
}

}  // namespace quarnel
