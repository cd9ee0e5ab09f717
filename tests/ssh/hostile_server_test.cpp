// Sessions against a scripted SSH server (tests/support/scripted_ssh_server.py)
// that can ignore the receive window the client advertises, which OpenSSH's
// server never does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "ssh/connect.h"
#include "support/memory_figures.h"
#include "support/recording_sink.h"
#include "support/run_bounded.h"
#include "support/ssh_session.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::peak_rss_mib;
using test::run_bounded;
using test::secret_of;
using test::TempDir;

// The scripted server as a child process: it prints its port, then
// "window N" (the client's initial window) and "sent N" as it goes.
class ScriptedSshServer {
 public:
  ScriptedSshServer(const std::string& mode, std::uint64_t bytes) {
    const std::string key = (dir_.path() / "host_key").string();
    EXPECT_EQ(test::run_command("ssh-keygen -q -t ed25519 -N '' -f " + key), 0);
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
    out_ = out[0];
    auto port = next_line(20s);
    port_ = port ? static_cast<std::uint16_t>(std::stoi(*port)) : 0;
  }

  ~ScriptedSshServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  std::uint16_t port() const { return port_; }

  // The rest of the next line that starts with the word, waiting at most
  // the limit.
  std::optional<std::string> wait_for(const std::string& word, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      auto line = next_line(std::chrono::duration_cast<std::chrono::seconds>(until - Clock::now()));
      if (line && line->rfind(word + " ", 0) == 0) return line->substr(word.size() + 1);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> next_line(std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  TempDir dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::uint16_t port_ = 0;
};

class HostileServerTest : public ::testing::Test {
 protected:
  // Connects; the page never acknowledges output, so once 1 MiB waits
  // unacknowledged the session stops taking the channel's data.
  std::string connect(const ScriptedSshServer& server) {
    Profile p;
    p.id = "hostile";
    p.name = "hostile";
    p.host = "127.0.0.1";
    p.port = server.port();
    p.username = "user";
    p.auth_type = "password";
    ConnectOptions o;
    o.known_hosts = dir_.path() / "known_hosts";
    auto id = run_bounded(
        connect_profile(p, std::nullopt, std::string("pw"), secret_of({}), o, &sink_, state_));
    EXPECT_TRUE(id) << format_app_error(id.error());
    return id ? *id : std::string();
  }

  TempDir dir_;
  test::RecordingSink sink_;
  std::shared_ptr<SshState> state_ = std::make_shared<SshState>();
};

TEST_F(HostileServerTest, DataPastTheReceiveWindowEndsTheConnectionAsLost) {
  // Without the bound the whole 64 MiB would be held (twice) in memory.
  ScriptedSshServer server("flood", 64u << 20);
  ASSERT_NE(server.port(), 0);
  const long before = peak_rss_mib();
  const std::string id = connect(server);
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(sink_.wait_closed(id, 30s));
  std::cout << "[ figures  ] peak RSS " << before << " MiB before, " << peak_rss_mib()
            << " MiB once the flood was cut; the server sent "
            << server.wait_for("sent", 30s).value_or("?") << " bytes\n";
  EXPECT_EQ(sink_.closed_of(id), std::vector<std::string>{"\"lost\""});
  EXPECT_FALSE(state_->session_sender(id).has_value());
}

TEST_F(HostileServerTest, AServerThatKeepsToTheWindowIsOnlyHeldBack) {
  const std::uint64_t total = 8u << 20;
  ScriptedSshServer server("polite", total);
  ASSERT_NE(server.port(), 0);
  const std::string id = connect(server);
  ASSERT_FALSE(id.empty());
  auto flow = state_->session_output(id);
  ASSERT_NE(flow, nullptr);
  std::cout << "[ figures  ] initial window " << server.wait_for("window", 20s).value_or("?")
            << " bytes\n";
  // The page holds its acknowledgements: the session stops at the limit and
  // the window holds the server back, without ending the session.
  for (int i = 0; i < 400 && !flow->paused(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(flow->paused());
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(sink_.closed_of(id).empty());
  // Then the page acknowledges everything and every byte arrives.
  std::uint64_t acknowledged = 0;
  const auto until = Clock::now() + 60s;
  while (acknowledged < total && Clock::now() < until && sink_.closed_of(id).empty()) {
    const std::uint64_t n = flow->unacknowledged();
    flow->acknowledged(n);
    acknowledged += n;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(acknowledged, total);
  EXPECT_EQ(server.wait_for("sent", 20s), std::to_string(total));
  EXPECT_TRUE(sink_.closed_of(id).empty());
  test::end_session(*state_, sink_, id);
}

}  // namespace
}  // namespace quarnel
