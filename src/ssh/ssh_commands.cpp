// The session commands. ssh_connect runs the whole connect; the other three
// only look the session up and queue one request for its I/O task. A write
// is queued at once on the thread that received it whenever the queue has
// room and no earlier write of the session is still on its way; only
// otherwise does it go through a task that waits for room.
#include "ssh/ssh_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"
#include "ssh/connect.h"
#include "ssh/ssh_state.h"

namespace quarnel::commands {

namespace {

constexpr const char* kNotFound = "session not found";
constexpr const char* kClosed = "session is closed";

// Looks the session up and queues the request; the bare failure texts.
asio::awaitable<CommandResult> queue_request(const Invoke& call, const std::string& id,
                                             SessionRequest request) {
  std::optional<RequestSender> sender = call.sessions->session_sender(id);
  if (!sender) co_return fail(std::string(kNotFound));
  auto sent = co_await sender->send(std::move(request));
  if (!sent) co_return fail(std::string(kClosed));
  co_return std::string("null");
}

}  // namespace

asio::awaitable<CommandResult> ssh_connect(Invoke& call) {
  auto profile_id = read_string_arg(call, "profileId");
  if (!profile_id) co_return fail(std::move(profile_id).error());
  auto username = read_optional_string_arg(call, "username");
  if (!username) co_return fail(std::move(username).error());
  auto password = read_optional_string_arg(call, "password");
  wipe_string_arg(call, "password");
  if (!password) co_return fail(std::move(password).error());
  SecretWipe typed(*password);  // what the move below leaves behind
  auto id = co_await connect_session(std::move(profile_id).value(), std::move(username).value(),
                                     std::move(password).value(), call.events, call.sessions);
  if (!id) co_return fail(error_to_string(std::move(id).error()));
  co_return string_to_json_response(*id);
}

asio::awaitable<CommandResult> ssh_write(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto data = read_bytes_arg(call, "data");
  if (!data) co_return fail(std::move(data).error());
  // Named before the call (GCC 12: see the root CMakeLists.txt).
  SessionRequest request = WriteRequest{std::move(data).value()};
  co_return co_await queue_request(call, *id, std::move(request));
}

std::optional<CommandResult> ssh_write_now(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) return fail(std::move(id).error());
  auto data = read_bytes_arg(call, "data");
  if (!data) return fail(std::move(data).error());
  std::optional<RequestSender> sender = call.sessions->session_sender(*id);
  if (!sender) return fail(std::string(kNotFound));
  SessionRequest request = WriteRequest{std::move(data).value()};
  switch (sender->try_send(request)) {
    case RequestSender::TrySend::sent:
      return std::string("null");
    case RequestSender::TrySend::closed:
      return fail(std::string(kClosed));
    case RequestSender::TrySend::full:
      break;
  }
  // The queue is full: the task waits for room.
  return std::nullopt;
}

asio::awaitable<CommandResult> ssh_resize(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  auto cols = read_u32_arg(call, "cols");
  if (!cols) co_return fail(std::move(cols).error());
  auto rows = read_u32_arg(call, "rows");
  if (!rows) co_return fail(std::move(rows).error());
  SessionRequest request = ResizeRequest{*cols, *rows};
  co_return co_await queue_request(call, *id, std::move(request));
}

asio::awaitable<CommandResult> ssh_disconnect(Invoke& call) {
  auto id = read_string_arg(call, "sessionId");
  if (!id) co_return fail(std::move(id).error());
  // Out of the table first, so no later command finds the session.
  std::optional<SessionHandle> removed = call.sessions->remove_session(*id);
  if (removed) {
    SessionRequest close = CloseRequest{};
    (void)co_await removed->requests.send(std::move(close));
  }
  co_return std::string("null");
}

}  // namespace quarnel::commands
