// A live terminal session on the private test sshd, for the command-level
// SFTP tests: the session table in a state registry, an event sink that
// collects the shell's output, and calls of the commands through the
// dispatcher.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/invoke.h"
#include "lib/state_registry.h"
#include "ssh/ssh_state.h"
#include "support/sshd_fixture.h"

namespace quarnel::sftp::testing {

class OutputSink : public EventSink {
 public:
  bool emit(std::string_view name, std::string payload_json) override;
  // The shell's output so far (decoded from the byte arrays).
  std::string output();
  bool wait_output_contains(const std::string& text, std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string output_;
};

class LiveSession {
 public:
  // Connects with the test user's password; the known-hosts file lives in
  // `dir`. Fails the test (and leaves id() empty) when it cannot connect.
  // port: where to connect (a proxy's port), 0 for the server's own.
  LiveSession(const test::SshdServer& server, const std::filesystem::path& dir,
              std::uint16_t port = 0);
  ~LiveSession();

  const std::string& id() const { return id_; }
  OutputSink& sink() { return *sink_; }
  std::shared_ptr<SshState> state() const { return state_; }

  // Dispatches a command and waits (bounded) for its answer.
  CommandResult call(const std::string& command, const json& args,
                     std::chrono::seconds limit = std::chrono::seconds(120));
  std::future<CommandResult> start(const std::string& command, const json& args);
  // Types text into the shell.
  void type(const std::string& text);

 private:
  std::shared_ptr<SshState> state_;
  StateRegistry registry_;
  // The session's I/O task may emit after the session is gone, so the sink
  // lives until the process ends.
  OutputSink* sink_;
  std::string id_;
};

// Makes a folder in the test user's home, owned by the user.
std::filesystem::path user_folder(const std::string& name);
void give_to_test_user(const std::filesystem::path& p);

}  // namespace quarnel::sftp::testing
