// Placeholder bodies: each reads its arguments and answers that it is not
// available yet.
#include "ssh/ssh_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> ssh_connect(Invoke& call) {
  if (auto a = read_string_arg(call, "profileId"); !a) co_return fail(std::move(a).error());
  if (auto a = read_optional_string_arg(call, "username"); !a) co_return fail(std::move(a).error());
  if (auto a = read_optional_string_arg(call, "password"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("ssh_connect is not available in this build"));
}

asio::awaitable<CommandResult> ssh_write(Invoke& call) {
  if (auto a = read_string_arg(call, "sessionId"); !a) co_return fail(std::move(a).error());
  if (auto a = read_bytes_arg(call, "data"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("ssh_write is not available in this build"));
}

asio::awaitable<CommandResult> ssh_resize(Invoke& call) {
  if (auto a = read_string_arg(call, "sessionId"); !a) co_return fail(std::move(a).error());
  if (auto a = read_u32_arg(call, "cols"); !a) co_return fail(std::move(a).error());
  if (auto a = read_u32_arg(call, "rows"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("ssh_resize is not available in this build"));
}

asio::awaitable<CommandResult> ssh_disconnect(Invoke& call) {
  if (auto a = read_string_arg(call, "sessionId"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("ssh_disconnect is not available in this build"));
}

}  // namespace quarnel::commands
