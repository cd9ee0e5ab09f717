/*
 * Opens terminal sessions on the test server and drives them from ordinary blocking test code.
 * Connecting and sending a request are coroutines run through run_bounded, while dispatched
 * commands answer through a future that call() waits on for a limited time. A LiveSession ties one
 * session table, one sink and one session id together; an empty id means that the connection
 * failed, and the destructor then has nothing to disconnect.
 */
#include "support/ssh_session.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "app/command_table.h"
#include "support/dispatch_call.h"
#include "support/run_bounded.h"

namespace quarnel::test {

namespace fs = std::filesystem;

namespace {

// The request is built as a named value before the co_await (GCC 12: see the
// root CMakeLists.txt).
asio::awaitable<bool> queue_write(RequestSender sender, std::vector<std::uint8_t> bytes) {
  // The sender and the bytes are taken by value, so they live in the coroutine's frame and stay
  // valid while it is suspended.
  SessionRequest request = WriteRequest{std::move(bytes)};
  auto sent = co_await sender.send(std::move(request));
  co_return sent.ok();
}

asio::awaitable<void> queue_close(RequestSender sender) {
  SessionRequest close = CloseRequest{};
  (void)co_await sender.send(std::move(close));
}

// The vector is allocated with new and never deleted, so no static destructor frees the sinks at
// exit while an I/O task may still use one. The mutex lets tests ask for sinks from several
// threads.
RecordingSink* lasting_sink() {
  static std::mutex mu;
  static auto* sinks = new std::vector<std::unique_ptr<RecordingSink>>();
  std::lock_guard lock(mu);
  sinks->push_back(std::make_unique<RecordingSink>());
  return sinks->back().get();
}

}  // namespace

Profile password_profile(const SshdServer& server) {
  Profile p;
  p.id = "profile-password";
  p.name = "test";
  p.host = "127.0.0.1";
  p.port = server.port();
  p.username = server.user().name;
  p.auth_type = "password";
  return p;
}

Profile key_profile(const SshdServer& server, const fs::path& key) {
  Profile p = password_profile(server);
  p.id = "profile-key";
  p.auth_type = "privateKey";
  p.key_path = key.string();
  return p;
}

SecretSource secret_of(std::optional<std::string> secret) {
  return [secret](std::string_view) -> AppResult<std::optional<std::string>> { return secret; };
}

bool type_into(SshState& state, const std::string& id, const std::string& text) {
  auto sender = state.session_sender(id);
  if (!sender) return false;
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return run_bounded(queue_write(std::move(*sender), std::move(bytes)));
}

void end_session_with(SshState& state, const std::string& id) {
  // The session leaves the table before the close request is queued, so a lookup by id no longer
  // finds it while it shuts down. An unknown id does nothing.
  if (auto removed = state.remove_session(id)) run_bounded(queue_close(removed->requests));
}

void end_session(SshState& state, RecordingSink& sink, const std::string& id) {
  end_session_with(state, id);
  sink.wait_closed(id);
}

namespace {

Profile live_profile(const SshdServer& server, std::uint16_t port) {
  Profile profile = password_profile(server);
  profile.id = "sftp-test";
  profile.name = "sftp test";
  if (port != 0) profile.port = port;
  return profile;
}

}  // namespace

LiveSession::LiveSession(const SshdServer& server, const fs::path& dir, std::uint16_t port)
    : LiveSession(live_profile(server, port), server.user().password, dir) {}

LiveSession::LiveSession(const Profile& profile, const std::string& password, const fs::path& dir)
    : state_(std::make_shared<SshState>()), sink_(lasting_sink()) {
  ConnectOptions options;
  options.known_hosts = dir / "known_hosts";
  // No stored secret is offered: the password is passed directly, and the credential source
  // answers with an empty optional.
  auto connected = run_bounded(connect_profile(profile, std::nullopt, password,
                                               secret_of(std::nullopt), options, sink_, state_));
  // A constructor cannot return an error, so the failure is recorded in the test and id_ stays
  // empty.
  if (!connected) {
    ADD_FAILURE() << "connect failed: " << format_app_error(connected.error());
    return;
  }
  id_ = connected.value();
}

LiveSession::~LiveSession() {
  if (!id_.empty()) (void)call("ssh_disconnect", {{"sessionId", id_}}, std::chrono::seconds(20));
}

std::future<CommandResult> LiveSession::start(const std::string& command, const json& args) {
  auto started = start_command(command, args, state_, sink_);
  // A command the dispatcher does not handle still yields a future, one that is already ready with
  // an error, so callers need only one way to wait.
  if (!started.handled) {
    std::promise<CommandResult> refused;
    refused.set_value(fail(std::string("not handled")));
    return refused.get_future();
  }
  return std::move(started.answer);
}

CommandResult LiveSession::call(const std::string& command, const json& args,
                                std::chrono::seconds limit) {
  auto f = start(command, args);
  // Nothing here cancels a command that runs out of time; the caller gets an error result and the
  // test is marked as failed.
  if (f.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << command << " was not answered in time";
    return fail(std::string("no answer"));
  }
  return f.get();
}

void LiveSession::type(const std::string& text) {
  // Looked up first only to tell a missing session from a closed queue in the failure message;
  // type_into looks the sender up again.
  if (!state_->session_sender(id_)) {
    ADD_FAILURE() << "the session is gone";
    return;
  }
  if (!type_into(*state_, id_, text)) ADD_FAILURE() << "the session's queue is closed";
}

bool LiveSession::wait_output_contains(const std::string& text, std::chrono::milliseconds limit) {
  return sink_->wait_output_contains(id_, text, limit);
}

void give_to_test_user(const fs::path& p) {
  const passwd* pw = ::getpwnam(test_user().name.c_str());
  if (pw == nullptr) return;
  if (::chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) ADD_FAILURE() << "chown " << p;
}

fs::path user_folder(const std::string& name) {
  fs::path p = test_user().home / name;
  std::error_code ec;
  // Removes what an earlier run left behind. A removal error goes into ec and is ignored, whereas
  // create_directories throws.
  fs::remove_all(p, ec);
  fs::create_directories(p);
  give_to_test_user(p);
  return p;
}

}  // namespace quarnel::test
