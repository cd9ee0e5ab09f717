// Sessions on the private test sshd: profiles for the server, typing into a
// session and ending it, and a live terminal session whose commands are
// called through the dispatcher (with its own session table, and a recording
// sink that outlives it).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "lib/invoke.h"
#include "profiles/profile_store.h"
#include "ssh/connect.h"
#include "ssh/ssh_state.h"
#include "support/recording_sink.h"
#include "support/sshd_fixture.h"

namespace quarnel::test {

// The test user's password login, and its login with a key.
Profile password_profile(const SshdServer& server);
Profile key_profile(const SshdServer& server, const std::filesystem::path& key);
// A credential store that holds `secret` for every profile.
SecretSource secret_of(std::optional<std::string> secret);

// Types text into a session through its request queue; false when the
// session is gone or its queue is closed.
bool type_into(SshState& state, const std::string& id, const std::string& text);
// Ends a session the way ssh_disconnect does.
void end_session_with(SshState& state, const std::string& id);
// Ends a session and waits for its closed event.
void end_session(SshState& state, RecordingSink& sink, const std::string& id);

class LiveSession {
 public:
  // Connects with the test user's password; the known-hosts file lives in
  // `dir`. Fails the test (and leaves id() empty) when it cannot connect.
  // port: where to connect (a proxy's port), 0 for the server's own.
  LiveSession(const SshdServer& server, const std::filesystem::path& dir, std::uint16_t port = 0);
  // Connects with a profile and password of the caller's.
  LiveSession(const Profile& profile, const std::string& password,
              const std::filesystem::path& dir);
  ~LiveSession();

  const std::string& id() const { return id_; }
  std::shared_ptr<SshState> state() const { return state_; }

  // Dispatches a command and waits (bounded) for its answer.
  CommandResult call(const std::string& command, const json& args,
                     std::chrono::seconds limit = std::chrono::seconds(120));
  std::future<CommandResult> start(const std::string& command, const json& args);
  // Types text into the shell.
  void type(const std::string& text);
  // Waits (bounded) until the shell's output holds the text.
  bool wait_output_contains(const std::string& text, std::chrono::milliseconds limit);

 private:
  std::shared_ptr<SshState> state_;
  // The session's I/O task may emit after the session is gone, so the sink
  // lives until the process ends.
  RecordingSink* sink_;
  std::string id_;
};

// Makes a folder in the test user's home, owned by the user.
std::filesystem::path user_folder(const std::string& name);
void give_to_test_user(const std::filesystem::path& p);

}  // namespace quarnel::test
