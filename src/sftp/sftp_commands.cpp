// The four SFTP commands. Each reads its arguments, then runs its work on the
// strand of its session's connection (the SFTP client's executor) with an
// SFTP session that it alone holds and drops when it ends.
#include "sftp/sftp_commands.h"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>

#include "lib/app_error.h"
#include "lib/args.h"
#include "lib/runtime.h"
#include "sftp/local_file.h"
#include "sftp/sftp_listing.h"
#include "sftp/sftp_session.h"
#include "sftp/sftp_transfer.h"

namespace quarnel::commands {

namespace {

using sftp::open_sftp_session;

// co_spawn needs a default-constructible result, so the tasks answer an
// optional that is always set.
using TaskResult = std::optional<CommandResult>;

CommandResult error_result(AppError&& e) { return fail(error_to_string(std::move(e))); }

std::shared_ptr<SshState> ssh_state(const Invoke& call) {
  return call.state != nullptr ? call.state->get<SshState>() : nullptr;
}

// The work runs on the strand of the session's connection, where every call
// on its channel has to run anyway, so no packet hops between strands. An id
// that is not in the table gets a strand of its own (the session's opening
// then fails with "session not found").
asio::any_io_executor task_executor(const std::shared_ptr<SshState>& state, const std::string& id) {
  auto connection = state ? session_connection(*state, id) : nullptr;
  if (connection) return connection->executor();
  return asio::make_strand(Runtime::get().executor());
}

asio::awaitable<CommandResult> on_session_strand(asio::any_io_executor ex,
                                                 asio::awaitable<TaskResult> task) {
  TaskResult result = co_await asio::co_spawn(ex, std::move(task), asio::use_awaitable);
  co_return std::move(*result);
}

asio::awaitable<TaskResult> list_task(std::shared_ptr<SshState> state, std::string id,
                                      std::string path) {
  auto session = co_await open_sftp_session(std::move(state), std::move(id));
  if (!session) co_return error_result(std::move(session).error());
  auto listing = co_await sftp::list_directory(session->client(), std::move(path));
  if (!listing) co_return error_result(std::move(listing).error());
  co_return CommandResult(sftp::to_json_text(*listing));
}

asio::awaitable<TaskResult> canonicalize_task(std::shared_ptr<SshState> state, std::string id,
                                              std::string path) {
  auto session = co_await open_sftp_session(std::move(state), std::move(id));
  if (!session) co_return error_result(std::move(session).error());
  auto dir = co_await sftp::canonical_directory(session->client(), std::move(path));
  if (!dir) co_return error_result(std::move(dir).error());
  co_return CommandResult(string_to_json_response(*dir));
}

asio::awaitable<TaskResult> download_task(std::shared_ptr<SshState> state, std::string id,
                                          std::string remote_path, std::string local_path) {
  auto session = co_await open_sftp_session(std::move(state), std::move(id));
  if (!session) co_return error_result(std::move(session).error());
  auto done = co_await sftp::download_file(session->client(), std::move(remote_path),
                                           std::move(local_path));
  if (!done) co_return error_result(std::move(done).error());
  co_return CommandResult(std::string("null"));
}

asio::awaitable<TaskResult> upload_task(std::shared_ptr<SshState> state, std::string id,
                                        std::string local_path, std::string remote_path) {
  auto session = co_await open_sftp_session(std::move(state), std::move(id));
  if (!session) co_return error_result(std::move(session).error());
  auto done =
      co_await sftp::upload_file(session->client(), std::move(local_path), std::move(remote_path));
  if (!done) co_return error_result(std::move(done).error());
  co_return CommandResult(std::string("null"));
}

}  // namespace

asio::awaitable<CommandResult> sftp_list(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto path = read_string_arg(call, "path");
  if (!path) co_return fail(std::move(path).error());
  auto state = ssh_state(call);
  auto ex = task_executor(state, *id);
  co_return co_await on_session_strand(
      std::move(ex), list_task(std::move(state), std::move(*id), std::move(*path)));
}

asio::awaitable<CommandResult> sftp_canonicalize(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto path = read_string_arg(call, "path");
  if (!path) co_return fail(std::move(path).error());
  auto state = ssh_state(call);
  auto ex = task_executor(state, *id);
  co_return co_await on_session_strand(
      std::move(ex), canonicalize_task(std::move(state), std::move(*id), std::move(*path)));
}

asio::awaitable<CommandResult> sftp_download(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto remote = read_string_arg(call, "remotePath");
  if (!remote) co_return fail(std::move(remote).error());
  auto local = read_string_arg(call, "localPath");
  if (!local) co_return fail(std::move(local).error());
  auto state = ssh_state(call);
  auto ex = task_executor(state, *id);
  co_return co_await on_session_strand(
      std::move(ex),
      download_task(std::move(state), std::move(*id), std::move(*remote), std::move(*local)));
}

asio::awaitable<CommandResult> sftp_upload(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto local = read_string_arg(call, "localPath");
  if (!local) co_return fail(std::move(local).error());
  auto remote_dir = read_string_arg(call, "remoteDir");
  if (!remote_dir) co_return fail(std::move(remote_dir).error());
  // The name comes first: no session lookup or channel before it.
  auto name = sftp::local_file_name(*local);
  if (!name) co_return error_result(AppError::ssh("invalid local file name"));
  std::string remote_path = sftp::upload_remote_path(*remote_dir, *name);
  auto state = ssh_state(call);
  auto ex = task_executor(state, *id);
  co_return co_await on_session_strand(
      std::move(ex),
      upload_task(std::move(state), std::move(*id), std::move(*local), std::move(remote_path)));
}

}  // namespace quarnel::commands
