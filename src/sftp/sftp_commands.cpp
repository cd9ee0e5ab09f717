// The four SFTP commands. Each reads its arguments, then runs its work on the
// strand of its session's connection (the SFTP client's executor) with an
// SFTP session that it alone holds and drops when it ends.
//
// A remote path argument (`path`, `remotePath`, `remoteDir`) is a text; a
// path that is not UTF-8 cannot be one, so the page sends its exact bytes
// beside it under the same key with "Bytes" added, an array of integers, as
// the listing gives them (sftp_listing.h). When that key is there its bytes
// are the path and the text is only the path's readable form.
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
#include "ssh/ssh_state.h"

namespace quarnel::commands {

namespace {

using sftp::open_sftp_session;

// co_spawn needs a default-constructible result, so the tasks answer an
// optional that is always set.
using TaskResult = std::optional<CommandResult>;

CommandResult error_result(AppError&& e) { return fail(error_to_string(std::move(e))); }

// The work runs on the strand of the session's connection, where every call
// on its channel has to run anyway, so no packet hops between strands. An id
// that is not in the table gets a strand of its own (the session's opening
// then fails with "session not found").
asio::any_io_executor task_executor(const std::shared_ptr<SshState>& state, const std::string& id) {
  auto connection = session_connection(*state, id);
  if (connection) return connection->executor();
  return asio::make_strand(Runtime::get().executor());
}

// Opens the session's SFTP session, awaits `work` on its client and answers
// what `answer` makes of the value; a failure of either step is the error's
// text.
template <class Work, class Answer>
asio::awaitable<TaskResult> session_task(std::shared_ptr<SshState> state, std::string id, Work work,
                                         Answer answer) {
  auto session = co_await open_sftp_session(std::move(state), std::move(id));
  if (!session) co_return error_result(std::move(session).error());
  auto done = co_await work(session->client());
  if (!done) co_return error_result(std::move(done).error());
  co_return answer(*done);
}

// Runs one command's work on the session's strand (see task_executor).
template <class Work, class Answer>
asio::awaitable<CommandResult> on_session_strand(const Invoke& call, std::string id, Work work,
                                                 Answer answer) {
  auto state = call.sessions;
  auto ex = task_executor(state, id);
  auto task = session_task(std::move(state), std::move(id), std::move(work), std::move(answer));
  TaskResult result = co_await asio::co_spawn(std::move(ex), std::move(task), asio::use_awaitable);
  co_return std::move(*result);
}

CommandResult null_answer(const Unit&) { return CommandResult(std::string("null")); }

// A remote path argument: the bytes under key + "Bytes" when given, else the
// text under key (which is required either way).
ArgResult<std::string> read_remote_path_arg(const Invoke& call, const std::string& key) {
  auto text = read_string_arg(call, key);
  if (!text) return text;
  const std::string bytes_key = key + "Bytes";
  const json* value = read_arg_value(call, bytes_key);
  if (value == nullptr || value->is_null()) return text;
  auto bytes = parse_bytes(*value);
  if (!bytes) return fail(arg_error(call, bytes_key, bytes.error()));
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

asio::awaitable<CommandResult> sftp_list(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto path = read_remote_path_arg(call, "path");
  if (!path) co_return fail(std::move(path).error());
  auto work = [path = std::move(*path)](sftp::SftpClient& client) mutable {
    return sftp::list_directory(client, std::move(path));
  };
  auto answer = [](const sftp::SftpListing& listing) {
    return CommandResult(sftp::to_json_text(listing));
  };
  co_return co_await on_session_strand(call, std::move(*id), std::move(work), answer);
}

asio::awaitable<CommandResult> sftp_canonicalize(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto path = read_remote_path_arg(call, "path");
  if (!path) co_return fail(std::move(path).error());
  auto work = [path = std::move(*path)](sftp::SftpClient& client) mutable {
    return sftp::canonical_directory(client, std::move(path));
  };
  auto answer = [](const std::string& dir) { return CommandResult(sftp::path_json_text(dir)); };
  co_return co_await on_session_strand(call, std::move(*id), std::move(work), answer);
}

asio::awaitable<CommandResult> sftp_download(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto remote = read_remote_path_arg(call, "remotePath");
  if (!remote) co_return fail(std::move(remote).error());
  auto local = read_string_arg(call, "localPath");
  if (!local) co_return fail(std::move(local).error());
  auto work = [remote = std::move(*remote),
               local = std::move(*local)](sftp::SftpClient& client) mutable {
    return sftp::download_file(client, std::move(remote), std::move(local));
  };
  co_return co_await on_session_strand(call, std::move(*id), std::move(work), null_answer);
}

asio::awaitable<CommandResult> sftp_upload(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto local = read_string_arg(call, "localPath");
  if (!local) co_return fail(std::move(local).error());
  auto remote_dir = read_remote_path_arg(call, "remoteDir");
  if (!remote_dir) co_return fail(std::move(remote_dir).error());
  // The name comes first: no session lookup or channel before it.
  auto name = sftp::local_file_name(*local);
  if (!name) co_return error_result(AppError::ssh("invalid local file name"));
  auto work = [local = std::move(*local), remote = sftp::upload_remote_path(*remote_dir, *name)](
                  sftp::SftpClient& client) mutable {
    return sftp::upload_file(client, std::move(local), std::move(remote));
  };
  co_return co_await on_session_strand(call, std::move(*id), std::move(work), null_answer);
}

}  // namespace quarnel::commands
