#include "ai/chat_command.h"

#include "ai/ai_key.h"
#include "ai/chat_request.h"
#include "files/secret_store.h"
#include "lib/runtime.h"
#include "lib/wipe.h"

namespace quarnel {

namespace {

// An answer body larger than this cannot be read (the client keeps it in
// memory whole); chat replies are a small fraction of it.
constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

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

}  // namespace

asio::awaitable<AppResult<std::string>> chat_completion(ChatCall call, http::Options options) {
  auto key = co_await read_key();
  if (!key) co_return fail(std::move(key).error());
  http::Request request = chat_post(call, *key);
  if (!options.max_body_bytes) options.max_body_bytes = kMaxAnswerBytes;
  auto response = co_await http::send(std::move(request), std::move(options));
  if (!response) co_return fail(AppError::http(std::move(response).error().text));
  co_return chat_answer(*response);
}

}  // namespace quarnel
