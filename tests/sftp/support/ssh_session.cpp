/*
 * Drives a real SSH session from a blocking test thread while the work itself runs on the
 * runtime's executor. The constructor connects and keeps the session id; commands then go through
 * the dispatcher with the registry that holds the session state, and typed text goes into the
 * session's request queue. Shell output comes back the other way, as events that the sink decodes
 * and collects under a mutex, waking threads that wait for some text. Nearly all later calls
 * depend on the id, which stays empty when the connect failed.
 */
#include "support/ssh_session.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/command_table.h"
#include "lib/runtime.h"
#include "ssh/connect.h"
#include "support/dispatch_call.h"

namespace quarnel::sftp::testing {

namespace fs = std::filesystem;

// Events with other names are accepted and dropped. The payload is read as a JSON array of byte
// numbers: digits build up v, and the next other character stores it. For "[36,32]" the comma
// stores 36 ("$") and the bracket stores 32 (a space). in_number tells a real 0 byte from two
// separators in a row.
bool OutputSink::emit(std::string_view name, std::string payload_json) {
  if (name.rfind("ssh-output-", 0) != 0) return true;
  std::lock_guard lock(mu_);
  unsigned v = 0;
  bool in_number = false;
  for (char c : payload_json) {
    if (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<unsigned>(c - '0');
      in_number = true;
    } else {
      if (in_number) output_.push_back(static_cast<char>(v));
      v = 0;
      in_number = false;
    }
  }
  cv_.notify_all();
  return true;
}

std::string OutputSink::output() {
  std::lock_guard lock(mu_);
  return output_;
}

// The search covers everything collected so far, so text that came before the call counts too. It
// returns false when the limit passes without a match.
bool OutputSink::wait_output_contains(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return output_.find(text) != std::string::npos; });
}

namespace {

// When a coroutine throws, co_spawn completes with a default-constructed value beside the
// exception. Wrapping the result in an optional meets that need for a T without a default
// constructor.
template <class T>
asio::awaitable<std::optional<T>> wrap(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

}  // namespace

// The vector is allocated and not freed, so the sinks also outlive the destruction of static
// objects at exit. Holding unique_ptrs keeps each returned pointer valid when the vector grows.
OutputSink* lasting_sink() {
  static std::mutex mu;
  static auto* sinks = new std::vector<std::unique_ptr<OutputSink>>();
  std::lock_guard lock(mu);
  sinks->push_back(std::make_unique<OutputSink>());
  return sinks->back().get();
}

LiveSession::LiveSession(const test::SshdServer& server, const fs::path& dir, std::uint16_t port)
    : state_(std::make_shared<SshState>()), sink_(lasting_sink()) {
  // The state is registered before the connect, so commands sent through registry_ work on the
  // same SshState that holds the session.
  registry_.manage(state_);
  Profile profile;
  profile.id = "sftp-test";
  profile.name = "sftp test";
  profile.host = "127.0.0.1";
  profile.port = port != 0 ? port : server.port();
  profile.username = server.user().name;
  profile.auth_type = "password";
  ConnectOptions options;
  options.known_hosts = dir / "known_hosts";
  // The source reports that nothing is stored; the password is passed to connect_profile directly.
  SecretSource secrets = [](std::string_view) -> AppResult<std::optional<std::string>> {
    return std::optional<std::string>();
  };
  auto connected =
      asio::co_spawn(Runtime::get().executor(),
                     wrap(connect_profile(profile, std::nullopt, server.user().password,
                                          std::move(secrets), options, sink_, state_)),
                     asio::use_future)
          .get();
  // The optional holds the connect's result, so the inner value is the one tested. Returning here
  // leaves id_ empty, which the destructor checks.
  if (!*connected) {
    ADD_FAILURE() << "connect failed: " << format_app_error(connected->error());
    return;
  }
  id_ = connected->value();
}

// The disconnect runs in the destructor's body, while registry_ and state_ are still alive.
LiveSession::~LiveSession() {
  if (!id_.empty()) (void)call("ssh_disconnect", {{"sessionId", id_}}, std::chrono::seconds(20));
}

// A command the dispatcher does not know gives a future that is already filled with an error, so
// callers wait on both outcomes in the same way.
std::future<CommandResult> LiveSession::start(const std::string& command, const json& args) {
  auto started = test::start_command(command, args, &registry_, sink_);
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
  if (f.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << command << " was not answered in time";
    return fail(std::string("no answer"));
  }
  return f.get();
}

namespace {

// The request is built as a named value before the co_await: GCC 12 destroys
// an aggregate written as a temporary inside a co_await expression twice.
asio::awaitable<bool> queue_write(RequestSender sender, std::vector<std::uint8_t> bytes) {
  SessionRequest request = WriteRequest{std::move(bytes)};
  auto sent = co_await sender.send(std::move(request));
  co_return sent.ok();
}

}  // namespace

// Types text into the shell through the session's request queue.
void LiveSession::type(const std::string& text) {
  // The sender is looked up for each call, since the session may have ended since the last one.
  auto sender = session_sender(*state_, id_);
  if (!sender) {
    ADD_FAILURE() << "the session is gone";
    return;
  }
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto task = queue_write(std::move(*sender), std::move(bytes));
  bool ok = asio::co_spawn(Runtime::get().executor(), std::move(task), asio::use_future).get();
  if (!ok) ADD_FAILURE() << "the session's queue is closed";
}

// The change covers the path itself and not what is inside it. Without such a user in the password
// database nothing is changed.
void give_to_test_user(const fs::path& p) {
  const passwd* pw = ::getpwnam(test::test_user().name.c_str());
  if (pw == nullptr) return;
  if (::chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) ADD_FAILURE() << "chown " << p;
}

// Content left by an earlier run is removed first. The folder is made by the test process, so
// ownership is handed over last.
fs::path user_folder(const std::string& name) {
  fs::path p = test::test_user().home / name;
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  give_to_test_user(p);
  return p;
}

}  // namespace quarnel::sftp::testing
