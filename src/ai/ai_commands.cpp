// The AI commands: each reads its arguments in the declared order, runs its
// body and answers the result or the error's display text.
#include "ai/ai_commands.h"

#include "ai/chat_command.h"
#include "lib/app_error.h"
#include "lib/args.h"

namespace quarnel::commands {

CommandResult ai_get_config(Invoke&) {
  return fail(std::string("ai_get_config is not available in this build"));
}

CommandResult ai_save_config(Invoke& call) {
  if (auto a = read_string_arg(call, "baseUrl"); !a) return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "model"); !a) return fail(std::move(a).error());
  if (auto a = read_optional_string_arg(call, "apiKey"); !a) return fail(std::move(a).error());
  return fail(std::string("ai_save_config is not available in this build"));
}

asio::awaitable<CommandResult> ai_chat(Invoke& call) {
  auto base_url = read_string_arg(call, "baseUrl");
  if (!base_url) co_return fail(std::move(base_url).error());
  auto model = read_string_arg(call, "model");
  if (!model) co_return fail(std::move(model).error());
  auto messages = read_record_arg(call, "messages", parse_chat_messages);
  if (!messages) co_return fail(std::move(messages).error());
  ChatCall chat{std::move(*base_url), std::move(*model), std::move(*messages)};
  http::Options options;
  auto answer = co_await chat_completion(std::move(chat), std::move(options));
  if (!answer) co_return fail(error_to_string(std::move(answer).error()));
  co_return string_to_json_response(*answer);
}

}  // namespace quarnel::commands
