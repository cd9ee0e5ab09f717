// Sessions end to end: the commands through the dispatcher, the I/O task and
// its events, against a private OpenSSH server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/command_table.h"
#include "files/secret_store.h"
#include "ssh/connect.h"
#include "ssh/ssh_commands.h"
#include "support/dispatch_call.h"
#include "support/recording_sink.h"
#include "support/run_bounded.h"
#include "support/ssh_session.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;
using test::run_bounded;
using test::secret_of;
using test::SshdServer;
using test::TempDir;
using test::TempHome;

// The suite shares one sshd, while each test has its own folder, sink and SshState, so a session
// id or a recorded host key from one test is unknown to the next. Sessions opened for a test go
// into ids_, which TearDown walks while state_ and sink_ are still alive.
class SessionTest : public ::testing::Test {
 protected:
  // The server lives for the whole suite, so its log grows from test to test. A test that checks
  // that a line is absent from the log has to start a server of its own.
  static void SetUpTestSuite() { server_ = new SshdServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Runs after a failed ASSERT as well, so a test that stops halfway does not leave its session
  // running. The list may also hold ids whose session the test has already seen closed.
  void TearDown() override {
    for (const auto& id : ids_) test::end_session(*state_, sink_, id);
  }

  ConnectOptions options() {
    ConnectOptions o;
    o.known_hosts = dir_.path() / "known_hosts";
    return o;
  }

  // Port 0 means the server's own port; another value puts a LoopbackProxy in between. A failed
  // connect is recorded with EXPECT, because ASSERT cannot be used in a function that returns a
  // value, and gives an empty id. Waiting for the prompt makes sure the shell reads what the test
  // writes next.
  std::string open_session(std::uint16_t port = 0, ConnectOptions o = {}) {
    if (o.known_hosts.empty()) o.known_hosts = dir_.path() / "known_hosts";
    Profile p = test::password_profile(*server_);
    if (port != 0) p.port = port;
    auto id = run_bounded(connect_profile(p, std::nullopt, server_->user().password, secret_of({}),
                                          o, &sink_, state_));
    EXPECT_TRUE(id) << format_app_error(id.error());
    if (!id) return {};
    // Recorded before the wait for the prompt, so that TearDown ends the session even if the
    // prompt never shows.
    ids_.push_back(*id);
    EXPECT_TRUE(sink_.wait_output_contains(*id, "$ "));
    return *id;
  }

  // Calls a command through the dispatcher; the answer arrives later.
  std::future<CommandResult> call(const std::string& command, json args) {
    auto started = test::start_command(command, std::move(args), state_, &sink_);
    EXPECT_TRUE(started.handled);
    return std::move(started.answer);
  }

  // Turns the outcome of a command into one string to compare: the JSON text on success ("null"
  // when there is no result), or "error: " and the message. A command that stays silent for 30
  // seconds yields "(no answer)", so the comparison fails and the test does not hang. The future
  // is taken by value because get() uses it up.
  static std::string answer(std::future<CommandResult> f) {
    if (f.wait_for(30s) != std::future_status::ready) return "(no answer)";
    CommandResult r = f.get();
    return r ? *r : "error: " + r.error();
  }

  std::string write(const std::string& id, const std::string& text) {
    return answer(call("ssh_write", {{"sessionId", id}, {"data", bytes(text)}}));
  }

  // Gives the array of numbers that ssh_write takes as data: "hi" becomes [104,105]. Going through
  // unsigned char keeps bytes from 0x80 up in the range 128 to 255; a signed char would make them
  // negative.
  static json bytes(const std::string& text) {
    json a = json::array();
    for (unsigned char c : text) a.push_back(c);
    return a;
  }

  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  static SshdServer* server_;
  TempDir dir_;
  test::RecordingSink sink_;
  std::shared_ptr<SshState> state_ = std::make_shared<SshState>();
  std::vector<std::string> ids_;
};

SshdServer* SessionTest::server_ = nullptr;

// Sends 10000 small writes without waiting for answers in between, so many can be under way
// together. The terminal is raw with echo off, so what comes back is cat's copy alone, byte for
// byte.
TEST_F(SessionTest, BackToBackWritesEchoInOrder) {
  const std::string id = open_session();
  // Written once cat runs: the mark comes just before it.
  ASSERT_EQ(write(id, "stty raw -echo; echo CAT-ST''ARTS; cat\n"), "null");
  // The typed line holds CAT-ST''ARTS, and the shell drops the empty quotes when it runs echo. The
  // joined word therefore appears in the output of the command but not in the terminal's echo of
  // the line.
  ASSERT_TRUE(sink_.wait_output_contains(id, "CAT-STARTS"));
  std::string expected;
  std::vector<std::future<CommandResult>> answers;
  for (int i = 0; i < 10000; ++i) {
    std::string piece = std::to_string(i) + ",";
    expected += piece;
    answers.push_back(call("ssh_write", {{"sessionId", id}, {"data", bytes(piece)}}));
  }
  for (auto& a : answers) ASSERT_EQ(answer(std::move(a)), "null");
  // "9999," first occurs in the last piece, so once it is seen the whole sequence should have
  // arrived.
  ASSERT_TRUE(sink_.wait_output_contains(id, "9999,", 30s));
  const std::string out = sink_.output_of(id);
  // The pieces must form one unbroken run, "0,1,2," up to "9999,". A lost, doubled or swapped
  // piece would break the match.
  EXPECT_NE(out.find(expected), std::string::npos) << out.substr(0, 400);
}

TEST_F(SessionTest, WriteWithRoomInTheQueueIsAnsweredBeforeTheCallReturns) {
  const std::string id = open_session();
  // No hop to a runtime thread: the answer is there when dispatch returns.
  auto answered = call("ssh_write", {{"sessionId", id}, {"data", bytes("echo WR''OTE\n")}});
  // A wait of zero only polls: it reports ready if the answer was set before call() returned. The
  // unknown id below is held to the same rule.
  ASSERT_EQ(answered.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answer(std::move(answered)), "null");
  EXPECT_TRUE(sink_.wait_output_contains(id, "WROTE"));
  auto missing = call("ssh_write", {{"sessionId", "nope"}, {"data", bytes("x")}});
  ASSERT_EQ(missing.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(answer(std::move(missing)), "error: session not found");
}

TEST_F(SessionTest, ExitEndsClosedWithoutDisconnectMessage) {
  // A server of its own, so that its log holds this session only.
  SshdServer own(SshdServer::Options{0, {}, "VERBOSE"});
  test::RecordingSink sink;
  // This id is not added to ids_, since TearDown would look for its events in sink_ and they go to
  // the local sink.
  auto id =
      run_bounded(connect_profile(test::password_profile(own), std::nullopt, own.user().password,
                                  secret_of({}), options(), &sink, state_));
  ASSERT_TRUE(id) << format_app_error(id.error());
  ASSERT_TRUE(sink.wait_output_contains(*id, "$ "));
  SessionRequest exit_line = WriteRequest{{'e', 'x', 'i', 't', '\n'}};
  auto sender = state_->session_sender(*id);
  ASSERT_TRUE(sender);
  // The sender and the request are passed as parameters, so they live in the coroutine's own frame
  // and do not depend on the lambda object.
  run_bounded([](RequestSender s, SessionRequest r) -> asio::awaitable<void> {
    (void)co_await s.send(std::move(r));
  }(*sender, std::move(exit_line)));
  // The coroutine was given a copy; this drops the one the test still holds before it waits for
  // the session to end.
  sender.reset();
  ASSERT_TRUE(sink.wait_closed(*id));
  EXPECT_EQ(sink.closed_of(*id), std::vector<std::string>{"\"closed\""});
  EXPECT_FALSE(state_->session_sender(*id).has_value());
  // The server saw the connection end without a disconnect message.
  for (int i = 0; i < 50 && own.log().find("Connection closed by") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(own.log().find("Connection closed by"), std::string::npos) << own.log();
  // The absence counts for something only after the line above was found, because by then the
  // server has logged how the connection ended.
  EXPECT_EQ(own.log().find("Received disconnect"), std::string::npos);
}

TEST_F(SessionTest, DisconnectSendsClientClosedByApplication) {
  const std::string id = open_session();
  EXPECT_EQ(answer(call("ssh_disconnect", {{"sessionId", id}})), "null");
  // Gone from the table at once, whatever the I/O task is still doing.
  EXPECT_EQ(answer(call("ssh_write", {{"sessionId", id}, {"data", bytes("x")}})),
            "error: session not found");
  EXPECT_EQ(answer(call("ssh_resize", {{"sessionId", id}, {"cols", 1u}, {"rows", 1u}})),
            "error: session not found");
  // A second disconnect is answered like the first, whereas write and resize report an unknown
  // session.
  EXPECT_EQ(answer(call("ssh_disconnect", {{"sessionId", id}})), "null");
  ASSERT_TRUE(sink_.wait_closed(id));
  EXPECT_EQ(sink_.closed_of(id), std::vector<std::string>{"\"closed\""});
  // Reason 11 ("by application") with the description "client closed".
  for (int i = 0; i < 50 && server_->log().find(":11: client closed") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(server_->log().find(":11: client closed"), std::string::npos);
}

TEST_F(SessionTest, RemovingAllSessionsEndsEachInAnOrderlyWay) {
  // What the host does when the page that owned the tabs is gone.
  const std::string first = open_session();
  const std::string second = open_session();
  // The return value is the number of sessions removed. The table is empty at once, but the closed
  // events follow later, which is why the loop waits for them.
  EXPECT_EQ(state_->remove_all_sessions(), 2u);
  EXPECT_EQ(state_->size(), 0u);
  for (const auto& id : {first, second}) {
    ASSERT_TRUE(sink_.wait_closed(id)) << id;
    EXPECT_EQ(sink_.closed_of(id), std::vector<std::string>{"\"closed\""});
  }
  EXPECT_EQ(answer(call("ssh_write", {{"sessionId", first}, {"data", bytes("x")}})),
            "error: session not found");
  EXPECT_EQ(state_->remove_all_sessions(), 0u);
}

TEST_F(SessionTest, CutConnectionEndsLost) {
  test::LoopbackProxy proxy(server_->port());
  const std::string id = open_session(proxy.port());
  proxy.cut();
  ASSERT_TRUE(sink_.wait_closed(id));
  // A connection that breaks is reported as "lost", in contrast to the "closed" of an exit or a
  // disconnect.
  EXPECT_EQ(sink_.closed_of(id), std::vector<std::string>{"\"lost\""});
  EXPECT_FALSE(state_->session_sender(id).has_value());
}

TEST_F(SessionTest, StalledPeerIsDroppedByTheKeepAlive) {
  test::LoopbackProxy proxy(server_->port());
  ConnectOptions o = options();
  // Three probes, then dropped one interval after the third. Long enough
  // that a slow (sanitized, loaded) login is not taken for a dead peer.
  o.keepalive.interval = 1s;
  const std::string id = open_session(proxy.port(), o);
  // An answering server keeps the session: the probes are answered.
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(sink_.closed_of(id).empty());
  proxy.stall();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sink_.wait_closed(id, 20s));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(sink_.closed_of(id), std::vector<std::string>{"\"lost\""});
  // Four intervals of silence after the last thing received (at most one
  // interval before the stall).
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 8s);
  proxy.resume();
}

TEST_F(SessionTest, WritesQueuedBeforeDisconnectAreAllSent) {
  test::LoopbackProxy proxy(server_->port());
  const std::string id = open_session(proxy.port());
  ASSERT_EQ(write(id, "stty raw -echo; echo CAT-ST''ARTS; cat > /dev/null\n"), "null");
  ASSERT_TRUE(sink_.wait_output_contains(id, "CAT-STARTS"));
  // Taken once cat is running, so that the login and the setup line are not counted below.
  const std::uint64_t before = proxy.bytes_to_server();
  // More than the server's 2 MiB window: the I/O task waits on the window
  // while the later writes and then the close wait in the queue.
  const std::string chunk(400 * 1024, 'q');
  std::vector<std::future<CommandResult>> answers;
  // Ten chunks of 409600 bytes make 4096000, nearly twice the window of 2097152.
  for (int i = 0; i < 10; ++i) {
    answers.push_back(call("ssh_write", {{"sessionId", id}, {"data", bytes(chunk)}}));
  }
  for (auto& a : answers) ASSERT_EQ(answer(std::move(a)), "null");
  EXPECT_EQ(answer(call("ssh_disconnect", {{"sessionId", id}})), "null");
  ASSERT_TRUE(sink_.wait_closed(id, 30s));
  EXPECT_EQ(sink_.closed_of(id), std::vector<std::string>{"\"closed\""});
  // Encryption and packet framing add to the payload, so the proxy must count at least the payload
  // itself. This relies on the stream not being compressed, as a run of one letter would shrink
  // far below that.
  EXPECT_GE(proxy.bytes_to_server() - before, 10u * chunk.size());
}

TEST_F(SessionTest, ClosedEventFollowsTheLastOutputAndComesOnce) {
  const std::string id = open_session();
  ASSERT_EQ(write(id, "stty -echo; seq 1 3000; exit\n"), "null");
  ASSERT_TRUE(sink_.wait_closed(id));
  // Leaves time for a second closed event, or for late output, to show up before the events are
  // copied.
  std::this_thread::sleep_for(300ms);
  const auto events = sink_.events();
  std::size_t closed_at = 0, closed_count = 0, last_output = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].name == "ssh-closed-" + id) {
      closed_at = i;
      ++closed_count;
    }
    if (events[i].name == "ssh-output-" + id) last_output = i;
  }
  EXPECT_EQ(closed_count, 1u);
  // Events are kept in order of arrival, so comparing indexes shows that no output came after the
  // close.
  EXPECT_GT(closed_at, last_output);
  // The terminal turns each newline into "\r\n". Finding the last two numbers shows that the tail
  // of the output was not cut off by the exit.
  EXPECT_NE(sink_.output_of(id).find("2999\r\n3000\r\n"), std::string::npos);
}

TEST_F(SessionTest, ZeroByteWriteAndResizeToZero) {
  const std::string id = open_session();
  EXPECT_EQ(answer(call("ssh_write", {{"sessionId", id}, {"data", json::array()}})), "null");
  EXPECT_EQ(answer(call("ssh_resize", {{"sessionId", id}, {"cols", 0u}, {"rows", 0u}})), "null");
  ASSERT_EQ(write(id, "stty size; echo size-done\n"), "null");
  // The line break before the mark tells the output from the echoed command, where a space stands
  // before the word.
  ASSERT_TRUE(sink_.wait_output_contains(id, "\r\nsize-done"));
  EXPECT_NE(sink_.output_of(id).find("0 0\r\nsize-done"), std::string::npos) << sink_.output_of(id);
  EXPECT_EQ(answer(call("ssh_resize", {{"sessionId", id}, {"cols", 132u}, {"rows", 43u}})), "null");
  ASSERT_EQ(write(id, "stty size; echo again-done\n"), "null");
  ASSERT_TRUE(sink_.wait_output_contains(id, "\r\nagain-done"));
  // stty prints rows before columns, so 132 columns by 43 rows reads "43 132".
  EXPECT_NE(sink_.output_of(id).find("43 132\r\nagain-done"), std::string::npos);
}

TEST_F(SessionTest, ArgumentErrorsTouchNoSession) {
  const std::string id = open_session();
  // 256 is one more than a byte can hold, so the whole array is refused although its first element
  // is valid.
  auto bad_byte = answer(call("ssh_write", {{"sessionId", id}, {"data", json::array({1, 256})}}));
  // rfind with position 0 tests for a prefix; the wording after the colon is left open.
  EXPECT_EQ(bad_byte.rfind("error: invalid args `data` for command `ssh_write`: ", 0), 0u)
      << bad_byte;
  auto bad_cols = answer(call("ssh_resize", {{"sessionId", id}, {"cols", -1}, {"rows", 1}}));
  EXPECT_EQ(bad_cols.rfind("error: invalid args `cols` for command `ssh_resize`: ", 0), 0u);
  EXPECT_EQ(answer(call("ssh_write", {{"sessionId", "nope"}, {"data", bytes("x")}})),
            "error: session not found");
  EXPECT_TRUE(state_->session_sender(id).has_value());
}

TEST_F(SessionTest, SubsystemChannelsRunBesideTheShell) {
  const std::string id = open_session();
  auto conn = state_->session_connection(id);
  ASSERT_NE(conn, nullptr);
  // Opens an SFTP channel, sends the first packet and returns "type N" from the reply, or a text
  // naming the step that failed. The connection is taken by value, so the running task keeps it
  // alive.
  auto exchange = [](std::shared_ptr<SshConnection> c) -> asio::awaitable<std::string> {
    auto ch = co_await c->open_subsystem_channel("sftp", std::chrono::seconds(30),
                                                 std::chrono::seconds(10));
    if (!ch) co_return "open: " + format_app_error(ch.error());
    // SSH_FXP_INIT, version 3; the server answers SSH_FXP_VERSION (2).
    const std::uint8_t init[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
    auto w = co_await (*ch)->write_all(init);
    if (!w) co_return "write: " + w.error();
    std::uint8_t buf[512];
    std::size_t got = 0;
    // A read may return fewer bytes than asked for. Five are needed: four of packet length, then
    // the type at index 4.
    while (got < 5) {
      auto r = co_await (*ch)->read_some(std::span<std::uint8_t>(buf + got, sizeof buf - got));
      if (!r) co_return "read: " + r.error();
      if (*r == 0) co_return "read: end of file";
      got += *r;
    }
    co_await (*ch)->close();
    co_return "type " + std::to_string(buf[4]);
  };
  // Two at once, and the shell goes on answering meanwhile.
  auto a = test::start_task(exchange(conn));
  auto b = test::start_task(exchange(conn));
  ASSERT_EQ(write(id, "echo shell-still-here\n"), "null");
  // In the echoed command a space stands before this text, so the carriage return picks out the
  // output.
  EXPECT_TRUE(sink_.wait_output_contains(id, "\rshell-still-here")) << sink_.output_of(id);
  EXPECT_EQ(test::wait_bounded(a), "type 2");
  EXPECT_EQ(test::wait_bounded(b), "type 2");
  // A subsystem the server does not have is the library's error.
  auto bad = run_bounded(conn->open_subsystem_channel("no-such-subsystem", std::chrono::seconds(30),
                                                      std::chrono::seconds(10)));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), AppErrorKind::SshProtocol);
  // A refusal by the server must stay distinguishable from a server that does not answer in time.
  EXPECT_FALSE(is_channel_open_timeout(bad.error()));
}

// The forced command replaces the shell, prints one line and exits, so output and close can both
// come before connect_profile has handed back the id.
TEST(SessionRace, BannerAndCloseOfAShellThatEndsAtOnceAreDelivered) {
  SshdServer server(SshdServer::Options{0, {"ForceCommand printf 'banner-text\\n'"}, "VERBOSE"});
  TempDir dir;
  test::RecordingSink sink;
  auto state = std::make_shared<SshState>();
  ConnectOptions o;
  o.known_hosts = dir.path() / "known_hosts";
  auto id = run_bounded(connect_profile(test::password_profile(server), std::nullopt,
                                        server.user().password, secret_of({}), o, &sink, state));
  ASSERT_TRUE(id) << format_app_error(id.error());
  // Whatever the session sent before its id was answered is there, in order.
  ASSERT_TRUE(sink.wait_closed(*id));
  EXPECT_NE(sink.output_of(*id).find("banner-text"), std::string::npos);
  EXPECT_EQ(sink.closed_of(*id), std::vector<std::string>{"\"closed\""});
  // Order matters as well as presence: the close has to be the last event, after the banner.
  EXPECT_EQ(sink.events().back().name, "ssh-closed-" + *id);
}

json password_profile_json(const std::string& id, const SshdServer& server) {
  return {{"id", id},
          {"name", "test"},
          {"host", "127.0.0.1"},
          {"port", server.port()},
          {"username", server.user().name},
          {"authType", "password"}};
}

// ssh_connect as the page calls it: the profile from profiles.json in the
// per-user folder, the known-hosts store beside it.
TEST_F(SessionTest, ConnectCommandUsesTheStoredProfile) {
  // The lookup of stored secrets needs a session bus, so without one the test is skipped, not
  // failed.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "needs a Secret Service (run through scripts/test.sh)";
  }
  TempHome config;
  config.write_profiles(json::array({password_profile_json("p1", *server_)}).dump());

  auto missing = answer(call("ssh_connect", {{"profileId", "p2"}, {"password", "x"}}));
  EXPECT_EQ(missing, "error: config error: profile not found: p2");
  auto ok = answer(
      call("ssh_connect",
           {{"profileId", "p1"}, {"username", nullptr}, {"password", server_->user().password}}));
  // A session id comes back as a JSON string: 36 characters and two quotes. Checking the length
  // first keeps an error text, which is not JSON, away from the parser.
  ASSERT_EQ(ok.size(), 38u) << ok;
  const std::string id = json::parse(ok).get<std::string>();
  // This session was not opened through open_session, so it has to be added by hand for TearDown
  // to end it.
  ids_.push_back(id);
  EXPECT_TRUE(sink_.wait_output_contains(id, "$ "));
  std::ifstream kh(config.app_dir() / "known_hosts");
  std::string line;
  std::getline(kh, line);
  EXPECT_EQ(line.rfind("[127.0.0.1]:" + std::to_string(server_->port()) + " ssh-ed25519 ", 0), 0u);
}

// A profile whose id names the AI key's credential entry (a hand-edited
// file) never gets the AI key as its password.
TEST_F(SessionTest, ConnectCommandNeverSendsTheAiKeyAsAPassword) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "needs a Secret Service (run through scripts/test.sh)";
  }
  TempHome config;
  config.write_profiles(json::array({password_profile_json("ai-api-key", *server_)}).dump());
  // The AI key's entry holds what would log in, as a hostile server would
  // hope: the server would see it.
  ASSERT_TRUE(secret_set("ai-api-key", server_->user().password).ok());
  // No password is passed, so the command has to turn to the stored ones, where the profile's id
  // matches the entry just written.
  auto refused = answer(call("ssh_connect", {{"profileId", "ai-api-key"}}));
  (void)secret_delete("ai-api-key");
  // An answer of 38 characters would be a session id, meaning that the login went through.
  // Recording it lets TearDown end that session even though the check below fails.
  if (refused.size() == 38u) ids_.push_back(json::parse(refused).get<std::string>());
  EXPECT_EQ(refused, "error: ssh error: no password stored for this profile");
}

// The page's copy of the password inside the call's arguments is wiped once
// ssh_connect has read it, whether the connect succeeds or fails.
TEST_F(SessionTest, ConnectWipesThePagesCopyOfThePassword) {
  TempHome config;
  config.write_profiles(json::array({password_profile_json("p1", *server_)}).dump());
  struct Case {
    const char* what;
    std::string profile_id;
    bool needs_keyring;
  };
  // The first case fails before any connection is made; the second goes through a full login.
  const Case cases[] = {
      {"a profile that does not exist", "p2", false},
      {"a password login", "p1", true},
  };
  for (const Case& c : cases) {
    // Skips this one case and not the whole test, so the failing connect is checked even without a
    // session bus.
    if (c.needs_keyring && std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) continue;
    // The command is called directly and not through the dispatcher, so the test keeps the Invoke
    // and can look at its arguments afterwards.
    Invoke call;
    call.command = "ssh_connect";
    call.args = json{{"profileId", c.profile_id}, {"password", server_->user().password}};
    call.sessions = state_;
    call.events = &sink_;
    CommandResult r = run_bounded(commands::ssh_connect(call));
    if (r && r->size() == 38) ids_.push_back(json::parse(*r).get<std::string>());
    // The key must still be there with an empty value; at() throws if it was removed.
    EXPECT_EQ(call.args.at("password"), "") << c.what;
  }
}

}  // namespace
}  // namespace quarnel
