// Test support: the scripted SSH server (scripted_ssh_server.py, under
// Debian's python3 with python3-paramiko) as a child process, for what
// OpenSSH's server never does: ignore the receive window, or leave a request
// unanswered while it goes on answering keep-alives. It prints its port, then
// "window N" (the client's initial window), "sent N" and "unanswered NAME"
// as it goes. It accepts any user name and password.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "profiles/profile_store.h"
#include "support/temp_dir.h"

namespace quarnel::test {

class ScriptedSshServer {
 public:
  // mode: "polite" or "flood" (sends `bytes` of output once the shell
  // starts), "mute-pty", "mute-shell" or "mute-sftp" (never answers that
  // request).
  ScriptedSshServer(const std::string& mode, std::uint64_t bytes);
  ~ScriptedSshServer();  // kills the server
  ScriptedSshServer(const ScriptedSshServer&) = delete;
  ScriptedSshServer& operator=(const ScriptedSshServer&) = delete;

  std::uint16_t port() const { return port_; }
  // A password profile for the server (any password logs in).
  Profile profile() const;

  // The rest of the next line that starts with the word, waiting at most
  // the limit.
  std::optional<std::string> wait_for(const std::string& word, std::chrono::seconds limit);

 private:
  std::optional<std::string> next_line(std::chrono::seconds limit);

  TempDir dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::uint16_t port_ = 0;
};

}  // namespace quarnel::test
