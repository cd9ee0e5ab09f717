// The update commands' bodies: the update check against the build's server,
// and ignore_update storing the ignored version.
#include "update/update_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"
#include "lib/unicode_text.h"
#include "update/update_check.h"
#include "update/update_state.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> check_update(Invoke& call) {
  auto manual = read_bool_arg(call, "manual");
  // The arguments are read in turn and the first fault is the answer, so a bad "manual" hides a
  // bad "uiLanguage".
  if (!manual) co_return fail(std::move(manual).error());
  auto ui_language = read_string_arg(call, "uiLanguage");
  if (!ui_language) co_return fail(std::move(ui_language).error());
  auto settings = build_update_settings();
  co_return co_await run_update_check(*manual, std::move(*ui_language), std::move(settings));
}

CommandResult ignore_update(Invoke& call) {
  auto version = read_string_arg(call, "version");
  if (!version) return fail(std::move(version).error());
  ignore_update_version(*version);
  // The JSON text null, as the command has no value to give.
  return std::string("null");
}

void ignore_update_version(std::string_view version) {
  const std::string trimmed(trim_white_space(version));
  // Capturing the local by reference is fine here: change_update_state runs the change before it
  // returns and does not keep it.
  change_update_state([&trimmed](UpdateState& state) { state.ignored_version = trimmed; });
}

}  // namespace quarnel::commands
