// The host key negotiated depends on the program's own known-hosts store
// alone, not on the OS user's OpenSSH file (~/.ssh/known_hosts, in the home
// folder of the user database, where libssh looks by default).
//
// This executable runs in a mount namespace of its own, set up before main
// while the process has a single thread, so that every thread and child
// (the test sshd) made later shares it: there the user's home folder is an
// empty tmpfs. The tests write the OpenSSH file into it without touching the
// machine's home folder or other test processes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ssh/connect.h"
#include "support/files.h"
#include "support/run_bounded.h"
#include "support/sshd_fixture.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::run_bounded;

struct Isolation {
  fs::path home;      // the user database's home folder, now an empty tmpfs
  std::string error;  // why the namespace could not be set up, or empty
};

Isolation isolate_home() {
  Isolation out;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr || pw->pw_dir == nullptr) {
    out.error = "the user database has no home folder for this user";
    return out;
  }
  out.home = pw->pw_dir;
  auto failed = [&](const char* what) {
    out.error = std::string(what) + ": " + std::strerror(errno);
    return out;
  };
  if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
  // Nothing mounted here reaches the machine's namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return failed("making / private");
  if (::mount("tmpfs", out.home.c_str(), "tmpfs", 0, "mode=0700") != 0)
    return failed("mounting a tmpfs on the home folder");
  return out;
}

const Isolation kIsolation = isolate_home();

class OpenSshFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kIsolation.error, "") << "needs root in a mount namespace"; }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(kIsolation.home / ".ssh", ec);
  }

  std::string host_field() const { return "[127.0.0.1]:" + std::to_string(server_.port()); }
  // A known_hosts line for the server's key of that type ("ed25519", "ecdsa").
  std::string line(const std::string& type) const {
    std::string key = server_.host_key_line(type);
    key = key.substr(0, key.find_last_not_of(" \r\n") + 1);
    return host_field() + " " + key.substr(0, key.rfind(' ')) + "\n";
  }
  void write_openssh_file(const std::string& text) {
    fs::create_directories(openssh_file().parent_path());
    std::ofstream(openssh_file()) << text;
  }
  fs::path openssh_file() const { return kIsolation.home / ".ssh" / "known_hosts"; }
  fs::path store() const { return dir_.path() / "known_hosts"; }
  // The key types of the store's lines for the server, in file order.
  std::vector<std::string> recorded() const {
    std::vector<std::string> types;
    std::istringstream lines(test::read_file(store()));
    std::string host, type;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream(line) >> host >> type;
      if (host == host_field()) types.push_back(type);
    }
    return types;
  }

  AppResult<std::shared_ptr<SshConnection>> connect() {
    ConnectOptions o;
    o.known_hosts = store();
    return run_bounded(open_transport("127.0.0.1", server_.port(), o));
  }

  test::SshdServer server_;  // ed25519, ECDSA and RSA host keys
  test::TempDir dir_;
};

TEST_F(OpenSshFilesTest, RemovingTheUsersOpenSshLineDoesNotChangeTheKeyPresented) {
  // OpenSSH's file knows only the ECDSA key; the program's store is empty.
  write_openssh_file(line("ecdsa"));
  auto first = connect();
  ASSERT_TRUE(first) << format_app_error(first.error());
  // The program's own first choice is recorded, not the one OpenSSH knew.
  EXPECT_EQ(recorded(), std::vector<std::string>{"ssh-ed25519"});
  first.value().reset();

  fs::remove(openssh_file());
  auto second = connect();
  EXPECT_TRUE(second) << format_app_error(second.error());
  EXPECT_EQ(recorded(), std::vector<std::string>{"ssh-ed25519"});
}

TEST_F(OpenSshFilesTest, TheKeyTypeTheStoreRecordedIsTheOneNegotiated) {
  struct Case {
    const char* store;    // the type the program recorded earlier
    const char* openssh;  // the type OpenSSH's file names, or none
  } cases[] = {
      {"ecdsa", nullptr},    // recorded by an earlier connect or by ssh-keyscan
      {"ecdsa", "ed25519"},  // OpenSSH's file says otherwise
      {"ed25519", "ecdsa"},
  };
  for (const Case& c : cases) {
    std::ofstream(store()) << line(c.store);
    if (c.openssh != nullptr) write_openssh_file(line(c.openssh));
    const std::string before = test::read_file(store());
    auto conn = connect();
    EXPECT_TRUE(conn) << c.store << ": " << format_app_error(conn.error());
    EXPECT_EQ(test::read_file(store()), before) << c.store;  // known, nothing appended
    std::error_code ec;
    fs::remove(openssh_file(), ec);
  }
}

}  // namespace
}  // namespace quarnel
