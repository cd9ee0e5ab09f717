// Sessions against a scripted SSH server (tests/support/scripted_ssh_server.py)
// that can ignore the receive window the client advertises, or leave the
// shell's requests unanswered, which OpenSSH's server never does.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "ssh/connect.h"
#include "support/memory_figures.h"
#include "support/recording_sink.h"
#include "support/run_bounded.h"
#include "support/scripted_ssh_server.h"
#include "support/ssh_session.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::peak_rss_mib;
using test::run_bounded;
using test::ScriptedSshServer;
using test::secret_of;
using test::TempDir;

class HostileServerTest : public ::testing::Test {
 protected:
  // Connects; the page never acknowledges output, so once 1 MiB waits
  // unacknowledged the session stops taking the channel's data.
  std::string connect(const ScriptedSshServer& server) {
    auto id = try_connect(server, options());
    EXPECT_TRUE(id) << format_app_error(id.error());
    return id ? *id : std::string();
  }
  AppResult<std::string> try_connect(const ScriptedSshServer& server, ConnectOptions o) {
    return run_bounded(connect_profile(server.profile(), std::nullopt, std::string("pw"),
                                       secret_of({}), std::move(o), &sink_, state_),
                       60s);
  }
  ConnectOptions options() {
    ConnectOptions o;
    o.known_hosts = dir_.path() / "known_hosts";
    return o;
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

TEST_F(HostileServerTest, AShellRequestLeftUnansweredFailsTheConnectAtItsLimit) {
  for (const char* mode : {"mute-pty", "mute-shell"}) {
    ScriptedSshServer server(mode, 0);
    ASSERT_NE(server.port(), 0);
    ConnectOptions o = options();
    o.connect_limit = 3s;
    // Keep-alives go out and are answered meanwhile: only the limit ends it.
    o.keepalive.interval = 500ms;
    const auto started = Clock::now();
    auto id = try_connect(server, o);
    const auto took = Clock::now() - started;
    ASSERT_FALSE(id) << mode;
    EXPECT_EQ(format_app_error(id.error()), "ssh error: connection timed out") << mode;
    EXPECT_TRUE(server.wait_for("unanswered", 5s)) << mode;
    EXPECT_GE(took, 3s) << mode;
    EXPECT_LT(took, 10s) << mode;
    EXPECT_EQ(state_->size(), 0u);
  }
}

}  // namespace
}  // namespace quarnel
