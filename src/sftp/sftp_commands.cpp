// Placeholder bodies: each reads its arguments and answers that it is not
// available yet.
#include "sftp/sftp_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"

namespace quarnel::commands {

asio::awaitable<CommandResult> sftp_list(Invoke& call) {
  if (auto a = read_string_arg(call, "sessionId"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "path"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("sftp_list is not available in this build"));
}

asio::awaitable<CommandResult> sftp_canonicalize(Invoke& call) {
  if (auto a = read_string_arg(call, "sessionId"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "path"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("sftp_canonicalize is not available in this build"));
}

asio::awaitable<CommandResult> sftp_download(Invoke& call) {
  if (auto a = read_string_arg(call, "sessionId"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "remotePath"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "localPath"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("sftp_download is not available in this build"));
}

asio::awaitable<CommandResult> sftp_upload(Invoke& call) {
  if (auto a = read_string_arg(call, "sessionId"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "localPath"); !a) co_return fail(std::move(a).error());
  if (auto a = read_string_arg(call, "remoteDir"); !a) co_return fail(std::move(a).error());
  co_return fail(std::string("sftp_upload is not available in this build"));
}

}  // namespace quarnel::commands
