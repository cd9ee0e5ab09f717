// The four SFTP commands on a live session of the private test sshd
// ("Subsystem sftp internal-sftp"), called through the dispatcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/files.h"
#include "support/ssh_session.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace quarnel::sftp {
namespace {

using test::LiveSession;
namespace fs = std::filesystem;

// Turns a success into the text "(ok)", so a test that expects an error shows a readable mismatch
// instead of asking a successful result for an error it does not hold.
std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error(); }

// One sshd serves the whole suite, while each test gets its own session, local temp folder and
// pair of remote folders. The server runs on this machine, so the tests create and check "remote"
// files directly through the file system and use the session only for the command under test.
class SftpCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    // A plain static pointer, because gtest calls this before any fixture object exists. The
    // matching teardown deletes it after the last test of the suite.
    server_ = new test::SshdServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    session_ = std::make_unique<LiveSession>(*server_, tmp_.path());
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with an empty
    // session id.
    ASSERT_FALSE(session_->id().empty());
    // Named per process: test runs of other checkouts share the test user.
    remote_ = test::user_folder("sftp-cmd-" + std::to_string(::getpid()));
    // A separate folder beside remote_, so a file uploaded under the same name cannot overwrite
    // the one it is compared with.
    up_ = test::user_folder(remote_.filename().string() + "-up");
  }
  void TearDown() override {
    // Dropped before the folders are removed, and while the suite's server still exists.
    session_.reset();
    std::error_code ec;
    // The error_code form does not throw, and a folder that was never created is not an error, so
    // cleanup works for tests that never touched up_.
    fs::remove_all(remote_, ec);
    fs::remove_all(up_, ec);
  }

  // A path in the test's remote folder, relative to the home directory.
  std::string rel(const std::string& rest = "") const { return remote_.filename().string() + rest; }

  // Runs a command on this test's session and waits for its result. The arguments are taken by
  // value because the session id is written into them, replacing one already there. A test that
  // needs another id must go through session_->call itself.
  CommandResult call(const std::string& command, json args) {
    args["sessionId"] = session_->id();
    return session_->call(command, args);
  }

  // Shared by the tests of the suite, and null before its setup and after its teardown.
  static test::SshdServer* server_;
  // Declared before session_, which is built on its path: members are destroyed in reverse order,
  // so the folder outlives the session.
  test::TempDir tmp_;
  std::unique_ptr<LiveSession> session_;
  fs::path remote_;
  fs::path up_;
};

test::SshdServer* SftpCommandTest::server_ = nullptr;

TEST_F(SftpCommandTest, ListsAndResolvesTheHomeDirectory) {
  // The four names tell the possible orders apart. Plain byte order would give A, B.txt, a.txt, b,
  // and ignoring case without putting folders first would give A, a.txt, b, B.txt. Only both rules
  // together give the A, b, a.txt, B.txt expected below.
  test::write_file(remote_ / "B.txt", "bb");
  test::write_file(remote_ / "a.txt", "a");
  fs::create_directory(remote_ / "b");
  fs::create_directory(remote_ / "A");
  const std::string home = test::test_user().home.string();

  // An empty path stands for the directory the session starts in, and the answer carries its
  // absolute path.
  auto listed = call("sftp_list", {{"path", ""}});
  ASSERT_TRUE(listed) << error_of(listed);
  auto j = json::parse(*listed);
  EXPECT_EQ(j["path"], home);

  listed = call("sftp_list", {{"path", rel("/")}});
  ASSERT_TRUE(listed) << error_of(listed);
  j = json::parse(*listed);
  // The request was relative and ended in a slash; the answer is absolute and has none.
  EXPECT_EQ(j["path"], remote_.string());
  std::vector<std::string> names;
  for (auto& e : j["entries"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "a.txt", "B.txt"}));
  // Entry 3 is B.txt, which holds the two bytes "bb".
  EXPECT_EQ(j["entries"][3]["size"], 2);
  EXPECT_TRUE(j["entries"][3]["modifiedUnix"].is_number_unsigned());
  EXPECT_EQ(listed->find(' '), std::string::npos);  // compact

  auto dir = call("sftp_canonicalize", {{"path", "."}});
  ASSERT_TRUE(dir) << error_of(dir);
  // The answer is JSON text, so even a single path comes back inside quotes.
  EXPECT_EQ(*dir, "\"" + home + "\"");
  dir = call("sftp_canonicalize", {{"path", rel("/a.txt")}});
  // The path exists, so it resolves, and is then refused for not being a directory. The message
  // names the resolved absolute path, not the relative one that was sent.
  EXPECT_EQ(error_of(dir), "ssh error: not a directory: " + (remote_ / "a.txt").string());
  dir = call("sftp_canonicalize", {{"path", "no-such"}});
  EXPECT_EQ(error_of(dir), "sftp error: No such file: No such file");
}

TEST_F(SftpCommandTest, ALinkIsListedAsWhatItPointsTo) {
  fs::create_directory(remote_ / "odd");
  test::write_file(remote_ / "odd" / "inside.txt", "x");
  test::write_file(remote_ / "target.txt", "twelve bytes");
  // An old time, unlike the link's own.
  fs::last_write_time(remote_ / "target.txt",
                      fs::file_time_type::clock::from_sys(
                          std::chrono::sys_seconds{std::chrono::seconds{1'000'000'000}}));
  const fs::path links = remote_ / "links";
  fs::create_directory(links);
  // Link targets are relative to the folder that holds the link, so "../odd" seen from links is
  // remote_/odd.
  fs::create_directory_symlink("../odd", links / "to-dir");
  fs::create_symlink("../target.txt", links / "to-file");
  fs::create_symlink("../nowhere", links / "dangling");
  // These two point at each other, so following either one never ends at a file. Like the dangling
  // link, they must still be listed and must not make the whole listing fail.
  fs::create_symlink("loop-b", links / "loop-a");
  fs::create_symlink("loop-a", links / "loop-b");

  auto listed = call("sftp_list", {{"path", rel("/links")}});
  ASSERT_TRUE(listed) << error_of(listed);
  auto j = json::parse(*listed);
  struct Row {
    std::string name;
    bool is_dir;
    std::uint64_t size;
  };
  std::vector<Row> rows;
  for (auto& e : j["entries"]) rows.push_back({e["name"], e["isDir"], e["size"]});
  // Fatal, because the checks below index rows 0 to 4 without looking at the size again.
  ASSERT_EQ(rows.size(), 5u) << *listed;
  // The folder first, as a folder; the rest keep the link's own attributes
  // (its size is the length of the text it holds) but the link to a file.
  EXPECT_EQ(rows[0].name, "to-dir");
  EXPECT_TRUE(rows[0].is_dir);
  // The size of a directory depends on the file system, so it is read here rather than written as
  // a number.
  struct stat folder {};
  ASSERT_EQ(::stat((remote_ / "odd").c_str(), &folder), 0);
  EXPECT_EQ(rows[0].size, static_cast<std::uint64_t>(folder.st_size));
  // In listing order after the folder. A link that leads nowhere has the length of its own text:
  // "../nowhere" gives 10 and "loop-b" gives 6. For to-file the size is the target's 12 bytes, not
  // the 13 of "../target.txt", which shows that the link was followed.
  const std::vector<std::tuple<std::string, bool, std::uint64_t>> files = {
      {"dangling", false, std::string("../nowhere").size()},
      {"loop-a", false, std::string("loop-b").size()},
      {"loop-b", false, std::string("loop-a").size()},
      {"to-file", false, std::string("twelve bytes").size()},
  };
  // Row i + 1, because row 0 is the folder checked above.
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(rows[i + 1].name, std::get<0>(files[i]));
    EXPECT_EQ(rows[i + 1].is_dir, std::get<1>(files[i])) << rows[i + 1].name;
    EXPECT_EQ(rows[i + 1].size, std::get<2>(files[i])) << rows[i + 1].name;
  }
  // Entry 4 is to-file. Its time must be the one set on the target, since the link itself was made
  // just now.
  EXPECT_EQ(j["entries"][4]["modifiedUnix"], 1'000'000'000);

  // The link to a folder lists its target.
  listed = call("sftp_list", {{"path", rel("/links/to-dir")}});
  ASSERT_TRUE(listed) << error_of(listed);
  j = json::parse(*listed);
  EXPECT_EQ(j["path"], (remote_ / "odd").string());
  ASSERT_EQ(j["entries"].size(), 1u);
  EXPECT_EQ(j["entries"][0]["name"], "inside.txt");
}

TEST_F(SftpCommandTest, ARemotePathInAnErrorReachesThePageAsValidUtf8) {
  // A link to a file whose name is in Latin-1, not UTF-8: the page names
  // the link, the server resolves it to the file.
  test::write_file(remote_ / "caf\xE9", "x");
  fs::create_symlink("caf\xE9", remote_ / "link");
  auto dir = call("sftp_canonicalize", {{"path", rel("/link")}});
  // The lone byte E9 is not valid UTF-8, so it arrives as the replacement character U+FFFD, which
  // is the three bytes EF BF BD.
  EXPECT_EQ(error_of(dir), "ssh error: not a directory: " + remote_.string() + "/caf\xEF\xBF\xBD");
}

// A byte string as the commands take and give it: an array of integers.
json bytes_json(std::string_view bytes) {
  // Made an array explicitly, so that an empty string gives [] and not null.
  json out = json::array();
  // Read as unsigned, so byte E9 becomes 233. A signed char would give -23, which is not a byte
  // value.
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

// The exact name of a listed entry: its bytes when given, else its text.
std::string exact_name(const json& entry) {
  if (!entry.contains("nameBytes")) return entry["name"];
  std::string out;
  // The reverse of bytes_json: 233 becomes the byte E9 again.
  for (const json& b : entry["nameBytes"]) out.push_back(static_cast<char>(b.get<int>()));
  return out;
}

std::vector<std::string> exact_names(const json& listing) {
  std::vector<std::string> out;
  for (const json& e : listing["entries"]) out.push_back(exact_name(e));
  // Sorted by raw bytes, because this helper is for comparing which names are present and not the
  // order the listing gave them.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(SftpCommandTest, NamesThatAreNotUtf8GoBackToTheServerByteForByte) {
  // Latin-1 names, a Latin-1 name beside the UTF-8 name its lossy copy left
  // (it really holds U+FFFD), and two GBK names of one length (中文, 测试).
  const std::string cafe = "caf\xE9";
  // A hex escape takes in every hex digit that follows it, so a name edited here must not have a
  // digit or a letter from a to f straight after an escape.
  const std::string resume = "r\xE9sum\xE9.txt";
  const std::string files[] = {"d\xE9j\xE0.txt", "d\xEF\xBF\xBDj\xEF\xBF\xBD.txt",
                               "\xD6\xD0\xCE\xC4.txt", "\xB2\xE2\xCA\xD4.txt"};
  fs::create_directory(remote_ / cafe);
  // The upload at the end of the test creates a file in this folder as the test user.
  test::give_to_test_user(remote_ / cafe);
  test::write_file(remote_ / cafe / resume, "resume");
  for (const std::string& name : files) test::write_file(remote_ / name, "file " + name);

  auto listed = call("sftp_list", {{"path", rel()}});
  ASSERT_TRUE(listed) << error_of(listed);
  auto j = json::parse(*listed);
  std::vector<std::string> want{std::begin(files), std::end(files)};
  want.push_back(cafe);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(exact_names(j), want);
  for (const json& e : j["entries"]) {
    // Only files[1] is valid UTF-8, so it alone is described fully by its text. Every other entry
    // needs its bytes as well.
    EXPECT_EQ(e.contains("nameBytes"), exact_name(e) != files[1]) << e.dump();
  }
  EXPECT_FALSE(j.contains("pathBytes"));

  // Each file downloaded by its bytes is that file, not one that reads the same.
  for (const std::string& name : files) {
    const fs::path local = tmp_.path() / "got";
    // The text "?" names nothing created here, so the download can succeed only if the bytes take
    // precedence over it. The same local file is used each round: the third content is 13 bytes
    // after one of 17, so a leftover tail would show.
    auto r = call("sftp_download", {{"remotePath", "?"},
                                    {"remotePathBytes", bytes_json(rel("/") + name)},
                                    {"localPath", local.string()}});
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(test::read_file(local), "file " + name);
  }

  // The folder is entered, resolved and uploaded into by its bytes.
  const std::string folder = (remote_ / cafe).string();
  listed = call("sftp_list", {{"path", "?"}, {"pathBytes", bytes_json(rel("/") + cafe + "/")}});
  ASSERT_TRUE(listed) << error_of(listed);
  j = json::parse(*listed);
  // The request was relative with a closing slash, and the bytes returned are those of the
  // absolute path without it.
  EXPECT_EQ(j["pathBytes"], bytes_json(folder));
  EXPECT_EQ(exact_names(j), std::vector<std::string>{resume});
  auto dir = call("sftp_canonicalize", {{"path", "?"}, {"pathBytes", bytes_json(rel("/") + cafe)}});
  ASSERT_TRUE(dir) << error_of(dir);
  // For a path that is not UTF-8 the answer is an object with pathBytes, where a plain path gives
  // just a JSON string.
  EXPECT_EQ(json::parse(*dir)["pathBytes"], bytes_json(folder));
  test::write_file(tmp_.path() / "up.txt", "uploaded");
  // Sends the absolute path just returned, so an answer's pathBytes can be used as the next
  // command's argument.
  auto r = call("sftp_upload", {{"localPath", (tmp_.path() / "up.txt").string()},
                                {"remoteDir", "?"},
                                {"remoteDirBytes", bytes_json(folder)}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(test::read_file(remote_ / cafe / "up.txt"), "uploaded");
}

TEST_F(SftpCommandTest, TransfersBothWays) {
  // Three bytes over 5 MiB, so the file does not end on a round block boundary and the last piece
  // is a short one.
  test::write_pattern_file(remote_ / "data.bin", (5 << 20) + 3, 11);
  test::give_to_test_user(remote_ / "data.bin");
  const fs::path local = tmp_.path() / "data.bin";
  auto r = call("sftp_download", {{"remotePath", rel("/data.bin")}, {"localPath", local.string()}});
  ASSERT_TRUE(r) << error_of(r);
  // A transfer has no value to return, so success is the JSON text null.
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(test::file_sha256(local), test::file_sha256(remote_ / "data.bin"));

  const fs::path& up = up_;
  // The target is a folder, and the file name comes from the local path. The doubled slash at the
  // end must not change where data.bin lands.
  r = call("sftp_upload",
           {{"localPath", local.string()}, {"remoteDir", up.filename().string() + "//"}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(test::file_sha256(up / "data.bin"), test::file_sha256(local));

  // A directory as the remote path creates no local file.
  const fs::path none = tmp_.path() / "none";
  r = call("sftp_download", {{"remotePath", rel()}, {"localPath", none.string()}});
  // rfind with position 0 tests for a prefix. The rest of the message is left open.
  EXPECT_EQ(error_of(r).rfind("sftp error: ", 0), 0u) << error_of(r);
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(SftpCommandTest, UnknownSessionAndBadLocalName) {
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  test::write_file(tmp_.path() / "f.txt", "x");
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // Whole error texts are compared, and cases with two faults show which check runs first. In the
  // pathBytes case 120 fits in a byte and 256 is the first value that does not, so the error names
  // 256 although the session is unknown too.
  const Case cases[] = {
      {"sftp_list", {{"sessionId", unknown}, {"path", ""}}, "ssh error: session not found"},
      {"sftp_canonicalize",
       {{"sessionId", unknown}, {"path", "."}},
       "ssh error: session not found"},
      {"sftp_download",
       {{"sessionId", unknown}, {"remotePath", "x"}, {"localPath", (tmp_.path() / "y").string()}},
       "ssh error: session not found"},
      {"sftp_upload",
       {{"sessionId", unknown},
        {"localPath", (tmp_.path() / "f.txt").string()},
        {"remoteDir", "."}},
       "ssh error: session not found"},
      // The name check comes before the session lookup.
      {"sftp_upload",
       {{"sessionId", unknown}, {"localPath", "/"}, {"remoteDir", "."}},
       "ssh error: invalid local file name"},
      {"sftp_upload",
       {{"sessionId", session_->id()}, {"localPath", ""}, {"remoteDir", "."}},
       "ssh error: invalid local file name"},
      {"sftp_list",
       {{"sessionId", unknown}},
       "invalid args `path` for command `sftp_list`: command sftp_list missing required key path"},
      // A path's bytes are read before the session is looked up.
      {"sftp_list",
       {{"sessionId", unknown}, {"path", "x"}, {"pathBytes", {120, 256}}},
       "invalid args `pathBytes` for command `sftp_list`: invalid value: integer `256`, "
       "expected u8"},
      {"sftp_download",
       {{"sessionId", unknown}, {"remotePath", "x"}, {"remotePathBytes", "x"}, {"localPath", "y"}},
       "invalid args `remotePathBytes` for command `sftp_download`: invalid type: string \"x\", "
       "expected a sequence"},
  };
  for (const Case& c : cases) {
    // Called on the session directly, because the fixture's call() would replace the sessionId
    // that each case sets.
    auto r = session_->call(c.command, c.args);
    EXPECT_EQ(error_of(r), c.error) << c.command << " " << c.args.dump();
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / "y"));
}

TEST_F(SftpCommandTest, ListingsAndATransferRunBesideTheShell) {
  test::write_pattern_file(remote_ / "big.bin", 48 << 20, 5);
  test::give_to_test_user(remote_ / "big.bin");
  const fs::path local = tmp_.path() / "big.bin";
  const std::string id = session_->id();
  // All three commands are started without waiting, so they overlap on the one connection with
  // each other and with the shell.
  auto download = session_->start(
      "sftp_download",
      {{"sessionId", id}, {"remotePath", rel("/big.bin")}, {"localPath", local.string()}});
  auto list1 = session_->start("sftp_list", {{"sessionId", id}, {"path", rel()}});
  auto list2 = session_->start("sftp_list", {{"sessionId", id}, {"path", ""}});

  // The shell keeps echoing what is typed while the SFTP channels work.
  int ticks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The check comes after the body, so the shell is tried at least once even if the download is
  // already done. The zero wait only polls, and the deadline keeps a stuck download from looping
  // forever.
  do {
    // Numbered, so the output of an earlier round cannot satisfy a later wait.
    const std::string marker = "tick" + std::to_string(ticks);
    session_->type("echo " + marker + "-done\n");
    ASSERT_TRUE(session_->wait_output_contains(marker + "-done\r\n", std::chrono::seconds(10)))
        << "the shell stopped echoing at " << marker;
    ++ticks;
  } while (download.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(download.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto d = download.get();
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ(test::file_sha256(local), test::file_sha256(remote_ / "big.bin"));
  for (auto* f : {&list1, &list2}) {
    // Checked before get(), which would otherwise block without limit on a command that never
    // finishes.
    ASSERT_EQ(f->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto l = f->get();
    EXPECT_TRUE(l) << error_of(l);
  }
  EXPECT_GE(ticks, 1);

  // The session still works afterwards, and new commands open new channels.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(call("sftp_canonicalize", {{"path", "."}}));
  session_->type("echo after-done\n");
  EXPECT_TRUE(session_->wait_output_contains("after-done\r\n", std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quarnel::sftp
