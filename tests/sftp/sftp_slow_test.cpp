// The SFTP commands' time limits, a server that refuses the channel, and
// transfers over a slow or stalled link (a pacing proxy), on private sshd
// instances set up for each case. Labelled "slow": the limits are the real
// 10 and 30 seconds, and a slow link takes its time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/files.h"
#include "support/scripted_ssh_server.h"
#include "support/ssh_session.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace quarnel::sftp {
namespace {

using test::LiveSession;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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

TEST_F(SftpLimitTest, UnansweredSubsystemRequestTimesOutAfterTenSeconds) {
  // The server answers keep-alives and everything else, but not the request
  // for the "sftp" subsystem.
  test::ScriptedSshServer server("mute-sftp", 0);
  ASSERT_NE(server.port(), 0);
  LiveSession session(server.profile(), "pw", tmp_.path());
  ASSERT_FALSE(session.id().empty());
  const auto started = Clock::now();
  auto r = session.call("sftp_list", {{"sessionId", session.id()}, {"path", ""}},
                        std::chrono::seconds(60));
  const auto took = Clock::now() - started;
  EXPECT_EQ(error_of(r), "sftp error: Timeout");
  EXPECT_TRUE(server.wait_for("unanswered", std::chrono::seconds(5)));
  EXPECT_GE(took, std::chrono::milliseconds(9500));
  EXPECT_LT(took, std::chrono::seconds(20));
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

// A session through a pacing proxy, and a folder of the test user's for the
// files (named per process: other checkouts' test runs share the user).
class SftpLinkTest : public SftpLimitTest {
 protected:
  explicit SftpLinkTest(test::LoopbackProxy::Pace pace)
      : proxy_(server_.port(), pace), session_(server_, tmp_.path(), proxy_.port()) {}
  void SetUp() override {
    SftpLimitTest::SetUp();
    ASSERT_FALSE(session_.id().empty());
    remote_ = test::user_folder("sftp-link-" + std::to_string(::getpid()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(remote_, ec);
  }

  std::string rel(const std::string& name) const {
    return remote_.filename().string() + "/" + name;
  }
  json download_args(const std::string& name) const {
    return {{"sessionId", session_.id()},
            {"remotePath", rel(name)},
            {"localPath", (tmp_.path() / name).string()}};
  }
  json upload_args(const std::string& name) const {
    return {{"sessionId", session_.id()},
            {"localPath", (tmp_.path() / name).string()},
            {"remoteDir", remote_.filename().string()}};
  }
  void make_remote(const std::string& name, std::uint64_t size) {
    test::write_pattern_file(remote_ / name, size, 27);
    test::give_to_test_user(remote_ / name);
  }

  test::SshdServer server_;
  test::LoopbackProxy proxy_;
  LiveSession session_;
  fs::path remote_;
};

// A slow link that keeps delivering, as a VPN or a far server gives: the
// server's bytes at 96 KiB/s, the client's at 48 KiB/s. Far more requests
// are in flight than such a link carries in the 10 s request limit.
class SftpSlowLinkTest : public SftpLinkTest {
 protected:
  SftpSlowLinkTest() : SftpLinkTest({96 * 1024, 48 * 1024}) {}
};

TEST_F(SftpSlowLinkTest, DownloadCompletesByteExact) {
  constexpr std::uint64_t kSize = 3u << 20;
  make_remote("down.bin", kSize);
  const auto started = Clock::now();
  auto r = session_.call("sftp_download", download_args("down.bin"));
  const auto took = Clock::now() - started;
  ASSERT_TRUE(r) << error_of(r) << " after "
                 << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
  EXPECT_EQ(test::file_sha256(tmp_.path() / "down.bin"), test::file_sha256(remote_ / "down.bin"));
  // The link really was that slow.
  EXPECT_GE(proxy_.bytes_to_client(), kSize);
  EXPECT_GT(took, std::chrono::seconds(25));
}

TEST_F(SftpSlowLinkTest, UploadCompletesByteExact) {
  constexpr std::uint64_t kSize = 3u << 19;
  test::write_pattern_file(tmp_.path() / "up.bin", kSize, 28);
  const auto started = Clock::now();
  auto r = session_.call("sftp_upload", upload_args("up.bin"));
  const auto took = Clock::now() - started;
  ASSERT_TRUE(r) << error_of(r) << " after "
                 << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
  EXPECT_EQ(test::file_sha256(remote_ / "up.bin"), test::file_sha256(tmp_.path() / "up.bin"));
  EXPECT_GE(proxy_.bytes_to_server(), kSize);
  EXPECT_GT(took, std::chrono::seconds(25));
}

// A link of 1 MiB/s each way that stops carrying anything in the middle of a
// transfer, and later comes back.
class SftpStalledLinkTest : public SftpLinkTest {
 protected:
  SftpStalledLinkTest() : SftpLinkTest({1u << 20, 1u << 20}) {}
};

TEST_F(SftpStalledLinkTest, StallEndsTransferWithTimeoutSoonAfterTheLastByte) {
  constexpr std::uint64_t kSize = 64u << 20;
  make_remote("big.bin", kSize);
  test::write_pattern_file(tmp_.path() / "big-up.bin", kSize, 29);
  struct Case {
    const char* command;
    json args;
    bool download;
  };
  const Case cases[] = {
      {"sftp_download", download_args("big.bin"), true},
      {"sftp_upload", upload_args("big-up.bin"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::uint64_t before = c.download ? proxy_.bytes_to_client() : proxy_.bytes_to_server();
    auto answer = session_.start(c.command, c.args);
    // Mid-transfer: 2 MiB carried.
    const auto until = Clock::now() + std::chrono::seconds(30);
    while ((c.download ? proxy_.bytes_to_client() : proxy_.bytes_to_server()) <
               before + (2u << 20) &&
           Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    proxy_.stall();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto since_last = Clock::now() - proxy_.last_carried();
    auto r = answer.get();
    EXPECT_EQ(error_of(r), "io error: Timeout");
    EXPECT_GE(since_last, std::chrono::milliseconds(9500));
    EXPECT_LT(since_last, std::chrono::seconds(15));
    std::printf("%s: %.1f s after the last byte\n", c.command,
                std::chrono::duration<double>(since_last).count());
    // The link comes back: the shell still answers.
    proxy_.resume();
    session_.type(std::string("echo back-") + c.command + "\n");
    EXPECT_TRUE(session_.wait_output_contains(std::string("back-") + c.command + "\r\n",
                                              std::chrono::seconds(10)));
  }
}

}  // namespace
}  // namespace quarnel::sftp
