// Placeholder bodies: each reads its arguments and answers that it is not
// available yet.
#include "ai/ai_commands.h"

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
  if (auto a = read_string_arg(call, "baseUrl"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "model"); !a) co_return fail(std::move(a).error());
  if (auto a = read_arg_value(call, "messages"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("ai_chat is not available in this build"));
}

}  // namespace quarnel::commands
