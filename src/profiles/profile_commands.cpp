// Placeholder bodies: each reads its arguments and answers that it is not
// available yet.
#include "profiles/profile_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"

namespace quarnel::commands {

CommandResult list_profiles(Invoke&) {
  return fail(std::string("list_profiles is not available in this build"));
}

CommandResult save_profile(Invoke& call) {
  if (auto a = read_arg_value(call, "input"); !a) return fail(std::move(a).error());
  if (auto a = read_optional_string_arg(call, "secret"); !a) return fail(std::move(a).error());
  return fail(std::string("save_profile is not available in this build"));
}

CommandResult delete_profile(Invoke& call) {
  if (auto a = read_string_arg(call, "id"); !a) return fail(std::move(a).error());
  return fail(std::string("delete_profile is not available in this build"));
}

}  // namespace quarnel::commands
