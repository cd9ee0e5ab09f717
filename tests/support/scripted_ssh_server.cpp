/*
 * Runs a Python SSH server as a child process and follows its progress through a pipe on its
 * standard output. The constructor creates a host key, forks and takes the first printed line as
 * the port; wait_for then picks out later lines by their first word. Both read through next_line,
 * which keeps leftover bytes in buffer_ between calls.
 */
#include "support/scripted_ssh_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/shell_command.h"

namespace quarnel::test {

using Clock = std::chrono::steady_clock;

ScriptedSshServer::ScriptedSshServer(const std::string& mode, std::uint64_t bytes) {
  const std::string key = (dir_.path() / "host_key").string();
  EXPECT_EQ(run_command("ssh-keygen -q -t ed25519 -N '' -f " + key), 0);
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const std::string total = std::to_string(bytes);
    ::execl("/usr/bin/python3", "python3", QUARNEL_SCRIPTED_SSH_SERVER, key.c_str(), mode.c_str(),
            total.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's copy of the write end is closed by now, so the child's exit shows up as end of
  // file.
  out_ = out[0];
  auto port = next_line(std::chrono::seconds(20));
  // Stays 0 if no line came in time or the child ended early.
  port_ = port ? static_cast<std::uint16_t>(std::stoi(*port)) : 0;
}

ScriptedSshServer::~ScriptedSshServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

Profile ScriptedSshServer::profile() const {
  Profile p;
  p.id = "scripted";
  p.name = "scripted";
  p.host = "127.0.0.1";
  p.port = port_;
  p.username = "user";
  p.auth_type = "password";
  return p;
}

std::optional<std::string> ScriptedSshServer::wait_for(const std::string& word,
                                                       std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    auto line = next_line(std::chrono::duration_cast<std::chrono::seconds>(until - Clock::now()));
    // Lines that do not match are dropped, so words must be awaited in the order they are printed.
    // For "sent", the line "sent 4096" yields "4096".
    if (line && line->rfind(word + " ", 0) == 0) return line->substr(word.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> ScriptedSshServer::next_line(std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    // Buffered lines are returned before the limit is looked at, since one read may bring several.
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace quarnel::test
