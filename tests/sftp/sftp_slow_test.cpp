// The SFTP commands' time limits and a server that refuses the channel, on
// private sshd instances set up for each case. Labelled "slow": the limits
// are the real 10 and 30 seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "support/ssh_session.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace quarnel::sftp {
namespace {

using test::LiveSession;
using Clock = std::chrono::steady_clock;

std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error(); }

class SftpLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
  test::TempDir tmp_;
};

TEST_F(SftpLimitTest, ServerThatNeverAnswersTheInitialisationTimesOutAfterTenSeconds) {
  // The subsystem starts a program that reads and never answers.
  test::SshdServer::Options options;
  options.extra_config = {"ForceCommand /bin/sleep 120"};
  test::SshdServer server(options);
  LiveSession session(server, tmp_.path());
  ASSERT_FALSE(session.id().empty());
  const auto started = Clock::now();
  auto r = session.call("sftp_list", {{"sessionId", session.id()}, {"path", ""}});
  const auto took = Clock::now() - started;
  EXPECT_EQ(error_of(r), "sftp error: Timeout");
  EXPECT_GE(took, std::chrono::milliseconds(9500));
  EXPECT_LT(took, std::chrono::seconds(20));  // well before the 30 s handshake limit
}

TEST_F(SftpLimitTest, UnansweredChannelOpenTimesOutAfterThirtySeconds) {
  test::SshdServer server;
  test::LoopbackProxy proxy(server.port());
  // Connect through the proxy, then stop forwarding: the open is never
  // answered.
  LiveSession session(server, tmp_.path(), proxy.port());
  ASSERT_FALSE(session.id().empty());
  proxy.stall();
  const auto started = Clock::now();
  auto r = session.call("sftp_list", {{"sessionId", session.id()}, {"path", ""}},
                        std::chrono::seconds(60));
  const auto took = Clock::now() - started;
  EXPECT_EQ(error_of(r), "ssh error: sftp channel open timed out");
  EXPECT_GE(took, std::chrono::milliseconds(29500));
  EXPECT_LT(took, std::chrono::seconds(40));
  proxy.resume();
}

TEST_F(SftpLimitTest, RefusedChannelIsTheLibrarysError) {
  // The shell takes the one session the server allows.
  test::SshdServer::Options options;
  options.extra_config = {"MaxSessions 1"};
  test::SshdServer server(options);
  LiveSession session(server, tmp_.path());
  ASSERT_FALSE(session.id().empty());
  const auto started = Clock::now();
  auto r = session.call("sftp_list", {{"sessionId", session.id()}, {"path", ""}});
  EXPECT_EQ(error_of(r).rfind("libssh error: ", 0), 0u) << error_of(r);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  // The terminal session is unchanged.
  session.type("echo still-here-ok\n");
  EXPECT_TRUE(session.wait_output_contains("still-here-ok\r\n", std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quarnel::sftp
