// Listing and path resolution against the real OpenSSH SFTP server, run as
// a child process over pipes with its starting folder in a temporary home.
#include <gtest/gtest.h>
#include <signal.h>

#include "sftp/sftp_listing.h"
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

// Calls the listing functions directly, without the command layer. Each helper call opens a new
// SFTP session on a server process that starts in home_, runs one operation and drops the session
// when its coroutine ends.
class SftpListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    // Resolved first, because the server answers with canonical paths and the temp folder may
    // itself be reached through a link. Only tmp_ exists at this point, so "home" is appended
    // afterwards.
    home_ = fs::canonical(tmp_.path()) / "home";
    fs::create_directories(home_);
    servers_ = std::make_unique<SftpServerProcesses>(home_);
  }

  // Lists path on a session of its own, as the command does.
  AppResult<SftpListing> list(const std::string& path) {
    return run_bounded([&]() -> asio::awaitable<AppResult<SftpListing>> {
      // The session is held in the coroutine's frame, so it stays open until the awaited listing
      // is complete.
      auto s = co_await servers_->open();
      if (!s) co_return fail(std::move(s).error());
      co_return co_await list_directory(s->client(), path);
    });
  }

  AppResult<std::string> canonical(const std::string& path) {
    return run_bounded([&]() -> asio::awaitable<AppResult<std::string>> {
      auto s = co_await servers_->open();
      if (!s) co_return fail(std::move(s).error());
      co_return co_await canonical_directory(s->client(), path);
    });
  }

  static std::vector<std::string> names(const SftpListing& l) {
    std::vector<std::string> out;
    for (const auto& e : l.entries) out.push_back(e.name);
    return out;
  }

  // Declared before servers_ so that it is destroyed after it: the server processes work inside
  // this folder.
  TempDir tmp_;
  fs::path home_;
  std::unique_ptr<SftpServerProcesses> servers_;
};

TEST_F(SftpListingTest, EmptyPathAndDotListTheStartingDirectory) {
  test::write_file(home_ / "f.txt", "12345");
  fs::create_directory(home_ / "d");
  for (const char* path : {"", "."}) {
    auto l = list(path);
    ASSERT_TRUE(l) << format_app_error(l.error());
    EXPECT_EQ(l->path, home_.string()) << path;
    EXPECT_EQ(names(*l), (std::vector<std::string>{"d", "f.txt"})) << path;
    ASSERT_EQ(l->entries.size(), 2u);
    EXPECT_TRUE(l->entries[0].is_dir);
    EXPECT_FALSE(l->entries[1].is_dir);
    EXPECT_EQ(l->entries[1].size, 5u);
    // The time is optional, so its presence is asserted before it is read below.
    ASSERT_TRUE(l->entries[1].modified_unix);
    auto mtime = fs::last_write_time(home_ / "f.txt");
    // The epoch of the file clock is up to the library, so the time is converted to the system
    // clock and cut to whole seconds, the unit of modified_unix.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                    .count();
    EXPECT_EQ(*l->entries[1].modified_unix, static_cast<std::uint64_t>(secs));
  }
}

TEST_F(SftpListingTest, AnswersTheServersCanonicalForm) {
  fs::create_directories(home_ / "sub" / "deep");
  fs::create_directory_symlink(home_ / "sub" / "deep", home_ / "link");
  struct Case {
    std::string path;
    fs::path want;
  };
  // Trailing slashes, dot parts and links must all disappear from the answer: "sub/./deep/.." goes
  // down into deep and back up to sub, while "link" becomes the folder it points to.
  const Case cases[] = {
      {"..", home_.parent_path()},      {"sub/", home_ / "sub"},
      {"sub///", home_ / "sub"},        {"sub/./deep/..", home_ / "sub"},
      {"link", home_ / "sub" / "deep"}, {(home_ / "link").string() + "/", home_ / "sub" / "deep"},
  };
  for (const Case& c : cases) {
    auto l = list(c.path);
    ASSERT_TRUE(l) << c.path << ": " << format_app_error(l.error());
    EXPECT_EQ(l->path, c.want.string()) << c.path;
    // Both functions must agree on each form, since either answer may serve as the next path.
    auto d = canonical(c.path);
    ASSERT_TRUE(d) << c.path << ": " << format_app_error(d.error());
    EXPECT_EQ(*d, c.want.string()) << c.path;
  }
  auto dot = canonical(".");
  ASSERT_TRUE(dot);
  EXPECT_EQ(*dot, home_.string());
}

TEST_F(SftpListingTest, DirectoriesFirstThenNamesIgnoringCase) {
  fs::create_directory(home_ / "b");
  fs::create_directory(home_ / "A");
  test::write_file(home_ / "a.txt", "");
  test::write_file(home_ / "B.txt", "");
  auto l = list("");
  ASSERT_TRUE(l) << format_app_error(l.error());
  // Both folders precede both files, and within each group a sorts before b whatever the case.
  // Byte order would put B.txt ahead of a.txt.
  EXPECT_EQ(names(*l), (std::vector<std::string>{"A", "b", "a.txt", "B.txt"}));
}

TEST_F(SftpListingTest, EmptyDirectoryHasNoEntries) {
  fs::create_directory(home_ / "empty");
  auto l = list("empty");
  ASSERT_TRUE(l) << format_app_error(l.error());
  EXPECT_EQ(l->path, (home_ / "empty").string());
  EXPECT_TRUE(l->entries.empty());
  // Written out in full to fix the order of the keys, the lack of spaces, and that no entries
  // means [] rather than null or a missing key.
  EXPECT_EQ(to_json_text(*l), "{\"path\":\"" + (home_ / "empty").string() + "\",\"entries\":[]}");
}

TEST_F(SftpListingTest, LargeDirectoryIsReadToTheEnd) {
  // More entries than one directory read answer holds.
  for (int i = 0; i < 1500; ++i)
    test::write_file(home_ / std::string("f").append(std::to_string(i)), "");
  auto l = list("");
  ASSERT_TRUE(l) << format_app_error(l.error());
  EXPECT_EQ(l->entries.size(), 1500u);
  // Checked over the whole list, because sorting each answer on its own would still leave the
  // joined list out of order.
  EXPECT_TRUE(std::is_sorted(l->entries.begin(), l->entries.end(), entry_before));
}

TEST_F(SftpListingTest, AFileIsNotADirectory) {
  test::write_file(home_ / "plain.txt", "x");
  // Listing a file fails with an SFTP error, while canonical_directory below resolves the path and
  // then reports an ssh error of its own.
  auto l = list("plain.txt");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().kind(), AppErrorKind::Sftp);
  EXPECT_EQ(format_app_error(l.error()).rfind("sftp error: ", 0), 0u);
  auto d = canonical("plain.txt");
  ASSERT_FALSE(d);
  EXPECT_EQ(format_app_error(d.error()),
            "ssh error: not a directory: " + (home_ / "plain.txt").string());
}

TEST_F(SftpListingTest, MissingPathIsTheServersStatus) {
  // One path lacks only its last part and the other its parent as well; both must give the same
  // status from both functions.
  for (const char* path : {"nope", "nope/deeper"}) {
    auto l = list(path);
    ASSERT_FALSE(l);
    EXPECT_EQ(format_app_error(l.error()), "sftp error: No such file: No such file") << path;
    auto d = canonical(path);
    ASSERT_FALSE(d);
    EXPECT_EQ(format_app_error(d.error()), "sftp error: No such file: No such file") << path;
  }
}

TEST_F(SftpListingTest, EverySessionEndsItsServerWhenDropped) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(list(""));
  // A server process may need a moment to exit after its session is dropped, so this polls for up
  // to 200 times 10 ms, about two seconds, and stops as soon as none is left.
  for (int i = 0; i < 200 && servers_->running() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(servers_->running(), 0);
}

}  // namespace
}  // namespace quarnel::sftp
