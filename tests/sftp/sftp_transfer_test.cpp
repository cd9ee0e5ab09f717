// Downloads and uploads against the real OpenSSH SFTP server over pipes.
#include <gtest/gtest.h>
#include <signal.h>

#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include "sftp/local_file.h"
#include "sftp/sftp_transfer.h"
#include "support/files.h"
#include "support/run_bounded.h"
#include "support/sftp_server_process.h"
#include "support/temp_dir.h"

namespace quarnel::sftp {
namespace {

using test::run_bounded;
using test::SftpServerProcesses;
using test::TempDir;
namespace fs = std::filesystem;

// Each test gets its own pair of folders: home_ is what the server sees, local_ stands for the
// user's side. download() and upload() open a new session for each call, so tests pass data
// between calls through files and not through a session.
class SftpTransferTest : public ::testing::Test {
 protected:
  // With SIGPIPE ignored, a write to a server that has already exited fails with an error code
  // instead of ending the whole test process.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    // canonical() needs a path that exists, so the temporary folder is resolved first and the new
    // folder names are added after it.
    home_ = fs::canonical(tmp_.path()) / "home";
    local_ = fs::canonical(tmp_.path()) / "local";
    fs::create_directories(home_);
    fs::create_directories(local_);
    // The helper gets home_ after the folder has been made, because its servers use that folder as
    // their starting point.
    servers_ = std::make_unique<SftpServerProcesses>(home_);
  }

  // A session that cannot be opened comes back as the same kind of result as a failed transfer, so
  // the caller's assertion shows either error.
  AppResult<Unit> download(const std::string& remote, const fs::path& local) {
    return run_bounded([&]() -> asio::awaitable<AppResult<Unit>> {
      auto s = co_await servers_->open();
      if (!s) co_return fail(std::move(s).error());
      co_return co_await download_file(s->client(), remote, local.string());
    });
  }

  // As the command does: the name first, then the session.
  AppResult<Unit> upload(const fs::path& local, const std::string& remote_dir) {
    return run_bounded([&]() -> asio::awaitable<AppResult<Unit>> {
      // A path without a usable last component ends here, before open().
      // InvalidLocalNamesFailBeforeAnyServerStarts depends on this order.
      auto name = local_file_name(local.string());
      if (!name) co_return fail(AppError::ssh("invalid local file name"));
      auto s = co_await servers_->open();
      if (!s) co_return fail(std::move(s).error());
      co_return co_await upload_file(s->client(), local.string(),
                                     upload_remote_path(remote_dir, *name));
    });
  }

  // Members are destroyed in reverse order, so servers_ goes before tmp_, while the folders its
  // servers work in still exist.
  TempDir tmp_;
  fs::path home_, local_;
  std::unique_ptr<SftpServerProcesses> servers_;
};

// A transfer without a single data block must still create its target. Existence is asserted
// before the size is read, since file_size() throws for a missing file.
TEST_F(SftpTransferTest, EmptyFileBothWays) {
  test::write_file(home_ / "empty", "");
  ASSERT_TRUE(download("empty", local_ / "empty"));
  ASSERT_TRUE(fs::exists(local_ / "empty"));
  EXPECT_EQ(fs::file_size(local_ / "empty"), 0u);

  test::write_file(local_ / "up-empty", "");
  ASSERT_TRUE(upload(local_ / "up-empty", home_.string()));
  ASSERT_TRUE(fs::exists(home_ / "up-empty"));
  EXPECT_EQ(fs::file_size(home_ / "up-empty"), 0u);
}

TEST_F(SftpTransferTest, LargeFileRoundTripKeepsEveryByte) {
  // Larger than 64 MiB and not a multiple of the request size.
  const std::uint64_t size = (65ull << 20) + 12345;
  // The size is 65 * 1048576 + 12345 = 68169785 bytes, so the last piece of the transfer is a
  // partial one.
  test::write_pattern_file(home_ / "big.bin", size, 7);
  ASSERT_TRUE(download("big.bin", local_ / "big.bin"));
  EXPECT_EQ(fs::file_size(local_ / "big.bin"), size);
  EXPECT_EQ(test::file_sha256(local_ / "big.bin"), test::file_sha256(home_ / "big.bin"));

  // Upload does not create remote folders, so "in" has to exist first. The downloaded copy is what
  // goes up, and comparing the result with the original covers both directions.
  fs::create_directory(home_ / "in");
  auto up = upload(local_ / "big.bin", "in");
  ASSERT_TRUE(up) << format_app_error(up.error());
  EXPECT_EQ(fs::file_size(home_ / "in" / "big.bin"), size);
  EXPECT_EQ(test::file_sha256(home_ / "in" / "big.bin"), test::file_sha256(home_ / "big.bin"));
}

TEST_F(SftpTransferTest, OverwriteWithShorterContentReplacesItAll) {
  test::write_file(home_ / "f.txt", "short");
  // The old content is longer than the new. Without truncation the file would hold "short"
  // followed by 99995 leftover x characters, which the comparison of the whole content would
  // catch.
  test::write_file(local_ / "f.txt", std::string(100000, 'x'));
  ASSERT_TRUE(download("f.txt", local_ / "f.txt"));
  EXPECT_EQ(test::read_file(local_ / "f.txt"), "short");

  test::write_file(home_ / "f.txt", std::string(100000, 'y'));
  test::write_file(local_ / "f.txt", "tiny");
  ASSERT_TRUE(upload(local_ / "f.txt", home_.string()));
  EXPECT_EQ(test::read_file(home_ / "f.txt"), "tiny");
}

TEST_F(SftpTransferTest, RemoteDirectoryForms) {
  fs::create_directories(home_ / "docs");
  test::write_file(local_ / "a.txt", "A");
  struct Case {
    std::string remote_dir;
    fs::path lands_at;
  };
  const Case cases[] = {
      {(home_ / "docs").string() + "///", home_ / "docs" / "a.txt"},
      {"docs", home_ / "docs" / "a.txt"},  // relative: against the starting folder
      {"docs/", home_ / "docs" / "a.txt"},
      {home_.string(), home_ / "a.txt"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // The first three cases land on the same docs/a.txt. A file left by one case would let the
    // next pass without having written anything, so the target is removed first.
    fs::remove(c.lands_at, ec);
    auto r = upload(local_ / "a.txt", c.remote_dir);
    ASSERT_TRUE(r) << c.remote_dir << ": " << format_app_error(r.error());
    EXPECT_EQ(test::read_file(c.lands_at), "A") << c.remote_dir;
  }
}

// The texts repeat themselves because the status name is followed by the server's message, and
// here both use the same words. Both cases share the local name "out", so the second check also
// relies on the first having left nothing behind.
TEST_F(SftpTransferTest, RemoteOpenFailuresLeaveNoLocalFile) {
  fs::create_directory(home_ / "adir");
  struct Case {
    const char* remote;
    const char* error;
  };
  const Case cases[] = {
      {"adir", "sftp error: Failure: Failure"},
      {"missing.txt", "sftp error: No such file: No such file"},
  };
  for (const Case& c : cases) {
    auto r = download(c.remote, local_ / "out");
    ASSERT_FALSE(r) << c.remote;
    EXPECT_EQ(format_app_error(r.error()), c.error) << c.remote;
    EXPECT_FALSE(fs::exists(local_ / "out")) << c.remote;
  }
}

TEST_F(SftpTransferTest, LocalFailuresAreIoErrors) {
  test::write_file(home_ / "f.txt", "data");
  // The remote file exists, so the missing local parent folder is the one thing that can fail
  // here.
  auto r = download("f.txt", local_ / "no-such-dir" / "f.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "io error: No such file or directory (os error 2)");

  // A local folder passes the name check and fails when opened; a missing
  // file fails too. Neither creates or empties the remote file.
  fs::create_directory(local_ / "f.txt");
  // The local folder is named f.txt on purpose: its remote target is the existing home_/f.txt, so
  // a remote file opened for writing too early would lose its "data".
  r = upload(local_ / "f.txt", home_.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "io error: Is a directory (os error 21)");
  r = upload(local_ / "missing" / "f.txt", home_.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "io error: No such file or directory (os error 2)");
  EXPECT_EQ(test::read_file(home_ / "f.txt"), "data");
}

TEST_F(SftpTransferTest, RemoteCreateFailureIsTheServersStatus) {
  test::write_file(local_ / "a.txt", "A");
  auto r = upload(local_ / "a.txt", "no/such/dir");
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "sftp error: No such file: No such file");
}

TEST_F(SftpTransferTest, InvalidLocalNamesFailBeforeAnyServerStarts) {
  for (const char* path : {"", "/", "dir/..", "."}) {
    auto r = upload(path, "");
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(format_app_error(r.error()), "ssh error: invalid local file name") << path;
  }
  // The name check comes before open() in upload(), so no process may have been started for these
  // four paths.
  EXPECT_EQ(servers_->running(), 0);
}

TEST_F(SftpTransferTest, SeveralTransfersOnOneServerAtOnce) {
  // Different sizes and seeds make the two files differ, so replies handed to the wrong download
  // would change a digest.
  test::write_pattern_file(home_ / "x.bin", 3 << 20, 1);
  test::write_pattern_file(home_ / "y.bin", 2 << 20, 2);
  auto r = run_bounded([&]() -> asio::awaitable<AppResult<Unit>> {
    auto s = co_await servers_->open();
    if (!s) co_return fail(std::move(s).error());
    auto& c = s->client();
    auto ex = co_await asio::this_coro::executor;
    // Two downloads over the same session, interleaved on its strand.
    std::optional<AppResult<Unit>> one;
    // A timer that does not expire by itself serves as a join signal: cancelling it wakes the
    // coroutine that waits on it.
    asio::steady_timer joined(ex, std::chrono::steady_clock::time_point::max());
    asio::co_spawn(
        ex,
        [&]() -> asio::awaitable<void> {
          // The result is stored before the cancel, so a woken waiter finds it set.
          one.emplace(co_await download_file(c, "x.bin", (local_ / "x.bin").string()));
          joined.cancel();
        },
        asio::detached);
    auto two = co_await download_file(c, "y.bin", (local_ / "y.bin").string());
    asio::error_code ec;
    // If the first download has already finished, its cancel met no waiter and a wait begun now
    // would not end, hence the check. The join is needed even when the second download failed,
    // because the spawned coroutine refers to locals of this one. The cancelled wait reports its
    // error in ec instead of throwing.
    if (!one) co_await joined.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!*one) co_return std::move(*one);
    co_return two;
  });
  ASSERT_TRUE(r) << format_app_error(r.error());
  EXPECT_EQ(test::file_sha256(local_ / "x.bin"), test::file_sha256(home_ / "x.bin"));
  EXPECT_EQ(test::file_sha256(local_ / "y.bin"), test::file_sha256(home_ / "y.bin"));
}

}  // namespace
}  // namespace quarnel::sftp
