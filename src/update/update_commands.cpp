// The update commands' bodies: check_update still answers that it is not
// available; ignore_update stores the ignored version.
#include "update/update_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"
#include "lib/unicode_text.h"
#include "update/update_state.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> check_update(Invoke& call) {
  if (auto a = read_bool_arg(call, "manual"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "uiLanguage"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("check_update is not available in this build"));
}

CommandResult ignore_update(Invoke& call) {
  auto version = read_string_arg(call, "version");
  if (!version) return fail(std::move(version).error());
  ignore_update_version(*version);
  return std::string("null");
}

void ignore_update_version(std::string_view version) {
  const std::string trimmed(trim_white_space(version));
  change_update_state([&trimmed](UpdateState& state) { state.ignored_version = trimmed; });
}

}  // namespace quarnel::commands
