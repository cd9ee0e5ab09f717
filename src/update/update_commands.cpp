// Placeholder bodies: each reads its arguments and answers that it is not
// available yet.
#include "update/update_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> check_update(Invoke& call) {
  if (auto a = read_bool_arg(call, "manual"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "uiLanguage"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("check_update is not available in this build"));
}

CommandResult ignore_update(Invoke& call) {
  if (auto a = read_string_arg(call, "version"); !a) return fail(std::move(a).error());
  return fail(std::string("ignore_update is not available in this build"));
}

}  // namespace quarnel::commands
