// The AI commands: each reads its arguments in the declared order, runs its
// body and answers the result or the error's display text.
#include "ai/ai_commands.h"

#include "ai/ai_settings.h"
#include "ai/chat_command.h"
#include "ai/chat_limits.h"
#include "lib/app_error.h"
#include "lib/args.h"
#include "lib/wipe.h"

namespace quarnel::commands {

// Takes no arguments, so the parameter stays unnamed. The view is turned into finished JSON text
// here, with a flag in place of the key.
CommandResult ai_get_config(Invoke&) {
  auto view = load_ai_config();
  if (!view) return fail(error_to_string(std::move(view).error()));
  return ai_config_view_json(*view);
}

// Arguments are read one by one and the first bad one ends the call before anything is written. A
// missing apiKey is allowed and leaves the stored key alone.
CommandResult ai_save_config(Invoke& call) {
  auto base_url = read_string_arg(call, "baseUrl");
  if (!base_url) return fail(std::move(base_url).error());
  auto model = read_string_arg(call, "model");
  if (!model) return fail(std::move(model).error());
  auto api_key = read_optional_string_arg(call, "apiKey");
  if (!api_key) return fail(std::move(api_key).error());
  auto saved = save_ai_config(*base_url, *model, *api_key);
  // Both wipes stand before the check of the result, so a failed save clears the key as well.
  if (api_key->has_value()) wipe_text(**api_key);
  wipe_string_arg(call, "apiKey");
  if (!saved) return fail(error_to_string(std::move(saved).error()));
  // The JSON text for a success that has no value to return.
  return std::string("null");
}

// A coroutine: it suspends while the request runs. The key is not an argument; chat_completion
// reads it from the credential store.
asio::awaitable<CommandResult> ai_chat(Invoke& call) {
  auto base_url = read_string_arg(call, "baseUrl");
  if (!base_url) co_return fail(std::move(base_url).error());
  auto model = read_string_arg(call, "model");
  if (!model) co_return fail(std::move(model).error());
  auto messages = read_record_arg(call, "messages", parse_chat_messages);
  if (!messages) co_return fail(std::move(messages).error());
  // Named locals, then moved, as chat_completion asks of its callers.
  ChatCall chat{std::move(*base_url), std::move(*model), std::move(*messages)};
  http::Options options = chat_request_options();
  auto answer = co_await chat_completion(std::move(chat), std::move(options));
  if (!answer) co_return fail(error_to_string(std::move(answer).error()));
  // The reply is plain text and must still become a JSON string, unlike the settings view.
  co_return string_to_json_response(*answer);
}

}  // namespace quarnel::commands
