// Connecting and authenticating against a private OpenSSH server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <sstream>

#include "ssh/connect.h"
#include "ssh/known_hosts.h"
#include "support/files.h"
#include "support/recording_sink.h"
#include "support/run_bounded.h"
#include "support/ssh_session.h"

namespace quarnel {
namespace {

using test::run_bounded;
using test::secret_of;
using test::SshdServer;
using test::TempDir;

// The server is shared by the whole suite, while the folder, sink and session state are new for
// each test. Known hosts therefore start out empty every time, but the server's log also holds
// what earlier tests did.
class ConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SshdServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The known-hosts file lies in the test's own folder, so connects neither read nor change the
  // one of the user running the tests.
  ConnectOptions options() {
    ConnectOptions o;
    o.known_hosts = dir_.path() / "known_hosts";
    return o;
  }

  // Ids of successful connects are remembered for TearDown(); a failed connect leaves nothing to
  // end.
  AppResult<std::string> connect(const Profile& profile, std::optional<std::string> user,
                                 std::optional<std::string> password, SecretSource secrets,
                                 ConnectOptions o) {
    auto id = run_bounded(connect_profile(profile, std::move(user), std::move(password),
                                          std::move(secrets), std::move(o), &sink_, state_));
    if (id) ids_.push_back(*id);
    return id;
  }
  // The short form passes no typed user name, so the profile's own name is used, and it takes the
  // fixture's default options.
  AppResult<std::string> connect(const Profile& profile, std::optional<std::string> password,
                                 SecretSource secrets) {
    return connect(profile, std::nullopt, std::move(password), std::move(secrets), options());
  }

  // Every session a test opened ends before its sink goes.
  void TearDown() override {
    for (const auto& id : ids_) test::end_session(*state_, sink_, id);
  }

  std::string known_hosts_text() { return test::read_file(dir_.path() / "known_hosts"); }

  static SshdServer* server_;
  TempDir dir_;
  test::RecordingSink sink_;
  std::shared_ptr<SshState> state_ = std::make_shared<SshState>();
  std::vector<std::string> ids_;
};

SshdServer* ConnectTest::server_ = nullptr;

TEST_F(ConnectTest, PasswordLoginRegistersTheSessionAndNamesItsEvents) {
  auto id = connect(test::password_profile(*server_), server_->user().password, secret_of({}));
  ASSERT_TRUE(id) << format_app_error(id.error());
  // The pattern is a lower-case version 4 UUID: the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The id must lead to both the session's request queue and its connection.
  EXPECT_TRUE(state_->session_sender(*id).has_value());
  EXPECT_NE(state_->session_connection(*id), nullptr);
  // The shell's first prompt arrives as the session's output event.
  EXPECT_TRUE(sink_.wait_output_contains(*id, "$ "));
}

// Without no-delay, small packets (a keystroke, an SFTP read request) wait
// for the server's delayed acknowledgement of the previous one.
TEST_F(ConnectTest, TheConnectionSocketSendsSmallPacketsAtOnce) {
  auto id = connect(test::password_profile(*server_), server_->user().password, secret_of({}));
  ASSERT_TRUE(id) << format_app_error(id.error());
  auto conn = state_->session_connection(*id);
  ASSERT_NE(conn, nullptr);
  const int fd = ssh_get_fd(conn->core()->session());
  // Starting from 0 makes sure that the value checked below was written by getsockopt.
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
}

TEST_F(ConnectTest, PasswordComesFromTheArgumentElseTheStore) {
  const auto& pw = server_->user().password;
  struct Case {
    const char* what;
    std::optional<std::string> argument;
    std::optional<std::string> stored;
    std::string expected;  // "" for success, else the error text
  };
  // An empty argument falls through to the store, but blanks do not: that case fails although the
  // store holds the right password, which also shows that a refused argument is not followed by a
  // second try with the stored one.
  const Case cases[] = {
      {"argument", pw, std::nullopt, ""},
      {"stored secret", std::nullopt, pw, ""},
      {"empty argument counts as absent", std::string(), pw, ""},
      {"argument wins over the store", pw, std::string("wrong"), ""},
      {"blanks are a password", std::string("   "), pw, "ssh error: authentication failed"},
      {"wrong password", std::string("not-the-password"), std::nullopt,
       "ssh error: authentication failed"},
      {"neither", std::nullopt, std::nullopt, "ssh error: no password stored for this profile"},
  };
  for (const auto& c : cases) {
    auto id = connect(test::password_profile(*server_), c.argument, secret_of(c.stored));
    // The error text exists only for a failed connect, so failure is asserted before it is read.
    // In the success branch the streamed message is evaluated only if the expectation fails.
    if (c.expected.empty()) {
      EXPECT_TRUE(id) << c.what << ": " << format_app_error(id.error());
    } else {
      ASSERT_FALSE(id) << c.what;
      EXPECT_EQ(format_app_error(id.error()), c.expected) << c.what;
    }
  }
}

TEST_F(ConnectTest, CredentialStoreFailureEndsAPasswordConnect) {
  // A store that fails differs from a store without a password: its own error must come through
  // instead of "no password stored".
  SecretSource broken = [](std::string_view) -> AppResult<std::optional<std::string>> {
    return fail(AppError::credential_store("no secret service"));
  };
  auto id = connect(test::password_profile(*server_), server_->user().password, broken);
  ASSERT_FALSE(id);
  EXPECT_EQ(format_app_error(id.error()), "keyring error: no secret service");
}

TEST_F(ConnectTest, PrivateKeyLogins) {
  const auto& keys = server_->keys();
  // For a key login the secret source supplies the key's passphrase, not a password.
  auto ed = connect(test::key_profile(*server_, keys.ed25519_path), std::nullopt,
                    secret_of(keys.ed25519_passphrase));
  EXPECT_TRUE(ed) << format_app_error(ed.error());
  // This key needs no passphrase, and a password argument that would be refused by the server must
  // not disturb the login.
  auto rsa = connect(test::key_profile(*server_, keys.rsa_path), std::string("ignored"),
                     secret_of(std::nullopt));
  EXPECT_TRUE(rsa) << format_app_error(rsa.error());
  // The server lists rsa-sha2-512 in server-sig-algs, so the RSA key signs with it.
  EXPECT_NE(server_->log().find("pkalg rsa-sha2-512"), std::string::npos);
}

TEST_F(ConnectTest, PrivateKeyFailures) {
  const auto& keys = server_->keys();
  Profile no_path = test::key_profile(*server_, keys.rsa_path);
  // The key path is optional in the profile. Clearing it must give a message of its own before any
  // file is opened.
  no_path.key_path.reset();
  auto a = connect(no_path, std::nullopt, secret_of(std::nullopt));
  ASSERT_FALSE(a);
  EXPECT_EQ(format_app_error(a.error()), "ssh error: private key path is not set");

  // A wrong passphrase fails while the key is loaded, so the text differs from the server's
  // refusal in the last case.
  auto b = connect(test::key_profile(*server_, keys.ed25519_path), std::nullopt,
                   secret_of(std::string("wrong pass phrase")));
  ASSERT_FALSE(b);
  EXPECT_EQ(format_app_error(b.error()),
            "ssh error: failed to load private key: wrong pass phrase");

  // rfind with position 0 can match only at the start, which makes it a prefix test; whatever
  // follows the reason is left open.
  auto c = connect(test::key_profile(*server_, dir_.path() / "missing"), std::nullopt,
                   secret_of(std::nullopt));
  ASSERT_FALSE(c);
  EXPECT_EQ(
      format_app_error(c.error()).rfind("ssh error: failed to load private key: No such file", 0),
      0u)
      << format_app_error(c.error());

  // A key the server does not know is refused.
  std::ofstream(dir_.path() / "x") << "";
  // The new key has an empty passphrase, so it loads without a secret and the failure can come
  // only from the server.
  ASSERT_EQ(
      test::run_command("ssh-keygen -q -t ed25519 -N '' -f " + (dir_.path() / "other").string()),
      0);
  auto d = connect(test::key_profile(*server_, dir_.path() / "other"), std::nullopt,
                   secret_of(std::nullopt));
  ASSERT_FALSE(d);
  EXPECT_EQ(format_app_error(d.error()), "ssh error: authentication failed");
}

TEST_F(ConnectTest, AKeyPathUnderTheHomeFolderIsTypedWithATilde) {
  test::TempHome home;
  std::filesystem::create_directories(home.root() / ".ssh");
  // The key is copied to the place that the typed path names, so the login works only if the tilde
  // leads to this folder.
  std::filesystem::copy_file(server_->keys().rsa_path, home.root() / ".ssh" / "id_test");
  Profile p = test::key_profile(*server_, "~/.ssh/id_test");
  auto id = connect(p, std::nullopt, secret_of(std::nullopt));
  EXPECT_TRUE(id) << format_app_error(id.error());
  // Expansion happens at the time of use; the profile keeps the text as it was typed.
  EXPECT_EQ(p.key_path, "~/.ssh/id_test");

  struct Case {
    const char* typed;
    const char* error;  // how the load failed: shows which file was tried
  } cases[] = {
      {"~", "Is a directory (os error 21)"},                             // the home folder itself
      {"~root/.ssh/id_test", "No such file or directory (os error 2)"},  // not expanded
  };
  // The kind of error shows which path was opened. A lone "~" becomes the home folder, which opens
  // but cannot be read as a file, while "~root/..." is taken literally and names nothing that
  // exists.
  for (const Case& c : cases) {
    auto failed =
        connect(test::key_profile(*server_, c.typed), std::nullopt, secret_of(std::nullopt));
    ASSERT_FALSE(failed) << c.typed;
    EXPECT_EQ(format_app_error(failed.error()),
              std::string("ssh error: failed to load private key: ") + c.error)
        << c.typed;
  }
}

TEST_F(ConnectTest, UserNameIsSettledBeforeAnyNetworkTraffic) {
  // The proxy counts connections on their way to the server, so the test can show that a refused
  // user name caused none.
  test::LoopbackProxy proxy(server_->port());
  Profile p = test::password_profile(*server_);
  p.port = proxy.port();
  p.username = "";
  // With the profile's name empty, a missing typed name and one made only of blanks must both
  // count as no name.
  for (std::optional<std::string> typed :
       {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    auto id = connect(p, typed, server_->user().password, secret_of({}), options());
    ASSERT_FALSE(id);
    EXPECT_EQ(format_app_error(id.error()), "ssh error: username is required");
  }
  // The count is checked before the last connect, which goes through the proxy and would raise it.
  EXPECT_EQ(proxy.connections(), 0u);
  // A typed name with blanks around it is used without them.
  auto id = connect(p, "  " + server_->user().name + " ", server_->user().password, secret_of({}),
                    options());
  EXPECT_TRUE(id) << format_app_error(id.error());
}

TEST_F(ConnectTest, KnownHostsFirstUseReuseAndMismatch) {
  // A fixed port is chosen up front because two servers with different host keys must appear at
  // the same address, one after the other.
  const std::uint16_t port = test::free_port();
  Profile p = test::password_profile(*server_);
  p.port = port;
  const auto& pw = server_->user().password;
  {
    SshdServer first(SshdServer::Options{port, {}, "VERBOSE"});
    auto a = connect(p, pw, secret_of({}));
    ASSERT_TRUE(a) << format_app_error(a.error());
    const std::string recorded = known_hosts_text();
    // A port other than 22 is written as "[host]:port", the form that ssh-keygen looks up below.
    EXPECT_EQ(recorded.rfind("[127.0.0.1]:" + std::to_string(port) + " ssh-ed25519 ", 0), 0u)
        << recorded;
    // OpenSSH finds what was written.
    std::string found;
    EXPECT_EQ(test::run_command("ssh-keygen -F '[127.0.0.1]:" + std::to_string(port) + "' -f " +
                                    (dir_.path() / "known_hosts").string(),
                                &found),
              0)
        << found;
    // The second connect finds the recorded key. The comparison after it would show a duplicate
    // line.
    auto b = connect(p, pw, secret_of({}));
    ASSERT_TRUE(b) << format_app_error(b.error());
    EXPECT_EQ(known_hosts_text(), recorded);  // nothing appended for a known key
    // The first server must give up the port before the second one can listen on it.
    first.stop();
  }
  // Another server (other host keys) on the same host and port.
  SshdServer second(SshdServer::Options{port, {}, "DEBUG2"});
  // The store still holds the first server's key, so this connect meets a different key for a
  // known host and port.
  auto c = connect(p, pw, secret_of({}));
  ASSERT_FALSE(c);
  EXPECT_EQ(format_app_error(c.error()),
            "ssh error: host key for 127.0.0.1:" + std::to_string(port) +
                " does not match the known key");
  // Refused before any authentication request reached the server.
  EXPECT_EQ(second.log().find("userauth"), std::string::npos);
  EXPECT_EQ(second.log().find("Accepted"), std::string::npos);
}

TEST_F(ConnectTest, ARevokedHostKeyIsRefusedBeforeAuthentication) {
  // The DEBUG2 level makes authentication requests visible in the log; the checks for "userauth"
  // at the end mean something only with such detail.
  SshdServer server(SshdServer::Options{0, {}, "DEBUG2"});
  Profile p = test::password_profile(server);
  const std::string field = "[127.0.0.1]:" + std::to_string(server.port());
  // Revoked, although a plain line holds the same key.
  const std::string store = field + " " + server.host_key_line("ed25519") + "@revoked " + field +
                            " " + server.host_key_line("ed25519");
  // The plain line stands before the revoked one, so a lookup that stopped at its first match
  // would accept the key.
  std::ofstream(dir_.path() / "known_hosts") << store;
  auto id = connect(p, server.user().password, secret_of({}));
  ASSERT_FALSE(id);
  EXPECT_EQ(format_app_error(id.error()),
            "ssh error: host key for 127.0.0.1:" + std::to_string(server.port()) + " is revoked");
  // A refused connect must not write to the store either.
  EXPECT_EQ(known_hosts_text(), store);
  EXPECT_EQ(server.log().find("userauth"), std::string::npos);
  EXPECT_EQ(server.log().find("Accepted"), std::string::npos);
}

TEST_F(ConnectTest, TheKnownHostsLockIsWaitedForOnlyUntilTheConnectLimit) {
  Profile p = test::password_profile(*server_);
  // This connect creates the file and records the key, so there is something to lock and the next
  // connect already knows the host.
  auto first = connect(p, server_->user().password, secret_of({}));
  ASSERT_TRUE(first) << format_app_error(first.error());
  // Another process holds the store's lock and does not let go.
  const int holder = ::open((dir_.path() / "known_hosts").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file description, so this descriptor also blocks a lock taken
  // through another open in the same process. That is how it can stand in for a second process.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ConnectOptions o = options();
  o.connect_limit = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  // connect() blocks its caller, so it runs on another thread while this one measures the time.
  auto pending = std::async(std::launch::async, [&] {
    return connect(p, std::nullopt, server_->user().password, secret_of({}), o);
  });
  // Twelve seconds lie well above the two-second limit plus the four seconds of slack allowed
  // below, so a connect that hangs is told apart from a slow one. The time is taken before the
  // lock is released.
  const bool answered = pending.wait_for(std::chrono::seconds(12)) == std::future_status::ready;
  const auto waited = std::chrono::steady_clock::now() - started;
  ::close(holder);  // lets a connect that is still waiting finish
  // The result is collected before any assertion can leave the test, so the other thread is done
  // with the fixture by then.
  auto id = pending.get();
  ASSERT_TRUE(answered) << "the connect waited on the lock past its limit";
  ASSERT_FALSE(id);
  EXPECT_EQ(format_app_error(id.error()), "ssh error: connection timed out");
  // The limit and what a busy machine adds to it; without the limit the
  // connect waits for the lock for good.
  EXPECT_LT(waited, o.connect_limit + std::chrono::seconds(4));
}

TEST_F(ConnectTest, ReadsAStoreWrittenByKeyscan) {
  // With -H the scanner writes hashed host names, so the lookup has to match both the plain and
  // the hashed form.
  for (const char* flags : {"", "-H"}) {
    std::string lines;
    ASSERT_EQ(test::run_command(std::string("ssh-keyscan ") + flags + " -p " +
                                    std::to_string(server_->port()) + " 127.0.0.1 2>/dev/null",
                                &lines),
              0);
    // The file is opened anew and truncated in each round, so the hashed round cannot succeed
    // through the plain lines. The temporary stream is flushed and closed at the end of the
    // statement, before the file is read back.
    std::ofstream(dir_.path() / "known_hosts") << "# written by ssh-keyscan\n" << lines;
    const std::string before = known_hosts_text();
    auto id = connect(test::password_profile(*server_), server_->user().password, secret_of({}));
    EXPECT_TRUE(id) << flags << ": " << format_app_error(id.error());
    // An unchanged file shows that a scanned line matched. A host taken as new would have been
    // appended and would also have connected.
    EXPECT_EQ(known_hosts_text(), before) << flags;
  }
}

TEST_F(ConnectTest, Port22AndAnotherPortAreSeparateEntries) {
  // The name "ssh-test-host" on port 22 reaches the same server.
  ConnectOptions o = options();
  const std::uint16_t real = server_->port();
  // Port 22 is redirected to the server's real port, and any other port is kept. The store must
  // therefore go by the profile's host and port and not by the address that was reached.
  o.resolve = [real](const std::string& host,
                     std::uint16_t port) -> Result<std::vector<asio::ip::tcp::endpoint>, AppError> {
    EXPECT_EQ(host, "ssh-test-host");
    return std::vector<asio::ip::tcp::endpoint>{
        {asio::ip::make_address("127.0.0.1"), port == 22 ? real : port}};
  };
  Profile p = test::password_profile(*server_);
  p.host = "ssh-test-host";
  // Both rounds meet the same server and the same key, yet the second must add its own entry.
  for (std::uint16_t port : {std::uint16_t{22}, real}) {
    p.port = port;
    auto id = connect(p, std::nullopt, server_->user().password, secret_of({}), o);
    ASSERT_TRUE(id) << format_app_error(id.error());
  }
  const std::string text = known_hosts_text();
  // Port 22 is recorded under the bare host name and comes first, because it was connected first;
  // the other port uses the bracketed form.
  EXPECT_EQ(text.rfind("ssh-test-host ssh-ed25519 ", 0), 0u) << text;
  EXPECT_NE(text.find("[ssh-test-host]:" + std::to_string(real) + " ssh-ed25519 "),
            std::string::npos)
      << text;
}

TEST_F(ConnectTest, TriesEveryAddressInOrder) {
  const std::uint16_t real = server_->port();
  const std::uint16_t closed = test::free_port();
  ConnectOptions o = options();
  // The first address has no listener and refuses at once, so the login can succeed only by moving
  // on to the second.
  o.resolve = [&](const std::string&,
                  std::uint16_t) -> Result<std::vector<asio::ip::tcp::endpoint>, AppError> {
    return std::vector<asio::ip::tcp::endpoint>{{asio::ip::make_address("127.0.0.1"), closed},
                                                {asio::ip::make_address("127.0.0.1"), real}};
  };
  auto id = connect(test::password_profile(*server_), std::nullopt, server_->user().password,
                    secret_of({}), o);
  EXPECT_TRUE(id) << format_app_error(id.error());

  // When every address refuses, the last one's error is the answer.
  o.resolve = [&](const std::string&,
                  std::uint16_t) -> Result<std::vector<asio::ip::tcp::endpoint>, AppError> {
    return std::vector<asio::ip::tcp::endpoint>{{asio::ip::make_address("127.0.0.1"), closed}};
  };
  // The password does not matter here, since no connection gets as far as authentication.
  auto refused = connect(test::password_profile(*server_), std::nullopt, "x", secret_of({}), o);
  ASSERT_FALSE(refused);
  EXPECT_EQ(format_app_error(refused.error()), "libssh error: Connection refused");
}

TEST_F(ConnectTest, NameThatResolvesToNoAddress) {
  Profile p = test::password_profile(*server_);
  // The top-level name "invalid" is reserved and does not resolve, so the test needs no particular
  // network.
  p.host = "no-such-host.invalid";
  auto id = connect(p, "x", secret_of({}));
  ASSERT_FALSE(id);
  EXPECT_EQ(format_app_error(id.error()), "libssh error: could not resolve to any address");
}

TEST_F(ConnectTest, AuthTypeOtherThanPrivateKeyMeansPassword) {
  Profile p = test::password_profile(*server_);
  // This spelling is not taken as a key login: the profile connects with the password it is given.
  p.auth_type = "PrivateKey";
  auto id = connect(p, server_->user().password, secret_of({}));
  EXPECT_TRUE(id) << format_app_error(id.error());
}

TEST_F(ConnectTest, OffersTheAlgorithmListsInOrder) {
  auto id = connect(test::password_profile(*server_), server_->user().password, secret_of({}));
  ASSERT_TRUE(id);
  const std::string log = server_->log();
  // The log holds the proposals of earlier connections too, so the search starts at the last one
  // from a client. The value runs from the end of the label to the next blank or line end: "KEX
  // algorithms: a,b" followed by a line break gives "a,b".
  auto after = [&](const std::string& label) {
    auto at = log.rfind("peer client KEXINIT proposal");
    EXPECT_NE(at, std::string::npos);
    auto l = log.find(label, at);
    auto e = log.find_first_of(" \r\n", l + label.size());
    return log.substr(l + label.size(), e - l - label.size());
  };
  // The last two names are not key exchange methods. ext-info-c asks the server for extension
  // information such as server-sig-algs, which the RSA login relies on, and the other one offers
  // strict key exchange.
  EXPECT_EQ(after("KEX algorithms: "),
            "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
            "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,"
            "diffie-hellman-group14-sha256,ext-info-c,kex-strict-c-v00@openssh.com");
  // The client's order decides which common algorithm is used. Ed25519 stands first, which is why
  // the known-hosts tests expect ssh-ed25519 lines.
  EXPECT_EQ(after("host key algorithms: "),
            "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
            "rsa-sha2-256,ssh-rsa");
  // "ctos" is the direction from client to server and "stoc" the reverse; one direction of each
  // list is checked.
  EXPECT_EQ(
      after("ciphers ctos: "),
      "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr");
  EXPECT_EQ(after("MACs stoc: "),
            "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,"
            "hmac-sha2-256,hmac-sha1-etm@openssh.com,hmac-sha1");
  // With "none" first, the connection stays uncompressed whenever the server allows that.
  EXPECT_EQ(after("compression ctos: "), "none,zlib,zlib@openssh.com");
}

}  // namespace
}  // namespace quarnel
