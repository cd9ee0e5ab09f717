// The session table, the request queue, the output payload and the
// known-hosts store, without a server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "ssh/known_hosts.h"
#include "ssh/request_queue.h"
#include "ssh/ssh_state.h"
#include "support/dispatch_call.h"
#include "support/files.h"
#include "support/recording_sink.h"
#include "support/run_bounded.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quarnel {
namespace {

using test::run_bounded;
using namespace std::chrono_literals;

// The single byte works as a tag: a test that pops the request can tell by it which send it came
// from.
SessionRequest write_of(std::uint8_t b) { return WriteRequest{{b}}; }

// Both arguments are taken by value, so the coroutine frame owns them while the send is suspended
// and the caller need not keep them. The result is cut down to a bool, which drops a request that
// was handed back.
asio::awaitable<bool> send(RequestSender s, SessionRequest r) {
  auto sent = co_await s.send(std::move(r));
  co_return sent.ok();
}

// Waits, at most 10 s, until `count` senders wait for room in the queue.
bool senders_wait(RequestQueue& queue, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The count is checked before the clock, so a count already reached, or exceeded, returns true
  // without sleeping.
  while (queue.waiting() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(RequestQueue, FirstInFirstOutAndAFullQueueMakesSendersWaitInOrder) {
  auto queue = std::make_shared<RequestQueue>(2);
  RequestSender sender(queue);
  ASSERT_TRUE(run_bounded(send(sender, write_of(1))));
  ASSERT_TRUE(run_bounded(send(sender, write_of(2))));
  // The queue is full: the next two sends wait, and keep their order.
  auto third = test::start_task(send(sender, write_of(3)));
  // The third send must be waiting before the fourth starts; otherwise nothing would fix which of
  // the two reaches the queue first.
  ASSERT_TRUE(senders_wait(*queue, 1));
  auto fourth = test::start_task(send(sender, write_of(4)));
  ASSERT_TRUE(senders_wait(*queue, 2));
  // A zero wait only looks at the state: nothing has been popped yet, so the third send cannot
  // have finished.
  EXPECT_EQ(third.wait_for(0s), std::future_status::timeout);
  std::vector<int> order;
  while (order.size() < 4) {
    // An empty pop is not a failure here, since a sender that was waiting may still have to run
    // before its request shows up. The loop goes on until all four have arrived.
    if (auto r = queue->try_pop()) {
      order.push_back(std::get<WriteRequest>(*r).bytes[0]);
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  EXPECT_TRUE(test::wait_bounded(third));
  EXPECT_TRUE(test::wait_bounded(fourth));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RequestQueue, ClosesOnceEverySenderIsGoneAfterItsRequests) {
  auto queue = std::make_shared<RequestQueue>();
  {
    RequestSender a(queue);
    // The copy counts as a sender of its own, so the queue stays open until both a and b are gone.
    RequestSender b = a;
    ASSERT_TRUE(run_bounded(send(b, write_of(7))));
    EXPECT_FALSE(queue->closed());
  }
  // Both senders are destroyed by now, yet the request sent through b must still be delivered;
  // only popping it turns the queue to closed.
  EXPECT_TRUE(queue->ready());
  EXPECT_FALSE(queue->closed());  // one request still in it
  ASSERT_TRUE(queue->try_pop());
  EXPECT_TRUE(queue->closed());
}

TEST(RequestQueue, SendAfterTheReceiverEndedFailsAndHandsTheRequestBack) {
  auto queue = std::make_shared<RequestQueue>(1);
  RequestSender sender(queue);
  ASSERT_TRUE(run_bounded(send(sender, write_of(1))));
  // The one place is taken by the first request, so this send is left waiting when the receiver
  // closes.
  auto waiting = test::start_task(send(sender, write_of(2)));
  ASSERT_TRUE(senders_wait(*queue, 1));
  queue->close_receiver();
  EXPECT_FALSE(test::wait_bounded(waiting));  // the waiting sender fails too
  // This calls s.send directly because the send helper would lose the returned request. The sender
  // is passed as a parameter, which the coroutine frame keeps, rather than captured in the
  // short-lived lambda object.
  auto back = run_bounded([](RequestSender s) -> asio::awaitable<Result<Unit, SessionRequest>> {
    SessionRequest r = WriteRequest{{9, 9}};
    co_return co_await s.send(std::move(r));
  }(sender));
  ASSERT_FALSE(back);
  // Two bytes of 9 match neither queued request, so finding them in the error shows that this very
  // request came back unchanged.
  EXPECT_EQ(std::get<WriteRequest>(back.error()).bytes, (std::vector<std::uint8_t>{9, 9}));
}

TEST(SessionTable, LookupsAndRemovalOfAbsentIds) {
  SshState table;
  EXPECT_FALSE(table.session_sender("nope"));
  EXPECT_EQ(table.session_connection("nope"), nullptr);
  EXPECT_FALSE(table.remove_session("nope"));
  // The test keeps its own pointer to the queue, so it can still ask for its state after the table
  // has dropped the handle.
  auto queue = std::make_shared<RequestQueue>();
  table.insert_session(
      "a", SessionHandle{RequestSender(queue), nullptr, std::make_shared<OutputFlow>()});
  EXPECT_TRUE(table.session_sender("a"));
  EXPECT_FALSE(table.session_sender("A"));  // exact bytes
  // Replacing the entry releases the old handle's sender.
  table.insert_session(
      "a", SessionHandle{RequestSender(std::make_shared<RequestQueue>()), nullptr, nullptr});
  // The replaced handle held the last sender of this empty queue, so closed() turns true only if
  // replacing the entry really destroyed that handle.
  EXPECT_TRUE(queue->closed());
  EXPECT_TRUE(table.remove_session("a"));
  EXPECT_FALSE(table.remove_session("a"));
  EXPECT_EQ(table.size(), 0u);
}

TEST(SessionEvents, OutputPayloadIsACompactArrayOfByteValues) {
  // The values sit where the number of digits changes, 9 to 10 and 99 to 100, and at both ends of
  // the byte range.
  const std::uint8_t bytes[] = {0, 1, 9, 10, 99, 100, 255};
  EXPECT_EQ(output_payload(bytes, sizeof bytes), "[0,1,9,10,99,100,255]");
  EXPECT_EQ(output_payload(nullptr, 0), "[]");
  test::RecordingSink sink;
  emit_closed_event(&sink, "ssh-closed-x", "lost");
  // The reason is sent as a JSON string, so the quotes are part of the payload.
  EXPECT_EQ(sink.events().at(0).payload, "\"lost\"");
}

TEST(SessionEvents, AcknowledgementsReachTheSessionsFlowOnly) {
  auto table = std::make_shared<SshState>();
  auto flow = std::make_shared<OutputFlow>(100);
  table->insert_session(
      "id1", SessionHandle{RequestSender(std::make_shared<RequestQueue>()), nullptr, flow});
  std::atomic<int> woken{0};
  flow->set_wake([&] { ++woken; });
  // With a limit of 100, 150 unacknowledged bytes pause the flow.
  flow->emitted(150);
  EXPECT_TRUE(flow->paused());
  table->acknowledge_output("id2", 100);  // another session, not in the table
  EXPECT_TRUE(flow->paused());
  // 150 - 60 leaves 90, which is under the limit of 100, so the flow resumes and the wake callback
  // runs once.
  table->acknowledge_output("id1", 60);
  EXPECT_FALSE(flow->paused());
  EXPECT_EQ(woken, 1);
  // 90 bytes are still open, so taking off 1000 in unsigned arithmetic would wrap round to a huge
  // count without the clamp.
  table->acknowledge_output("id1", 1000);  // more than was sent: clamped at zero
  EXPECT_EQ(flow->unacknowledged(), 0u);
}

TEST(SessionCommands, CallsThatWaitForRoomReachTheQueueInCallOrder) {
  auto table = std::make_shared<SshState>();
  auto queue = std::make_shared<RequestQueue>(1);
  table->insert_session("s", SessionHandle{RequestSender(queue), nullptr, nullptr});
  SessionRequest first = write_of(0);
  // Takes the only place in the queue before any command is called; this request therefore comes
  // out first, as "write 0".
  ASSERT_EQ(RequestSender(queue).try_send(first), RequestSender::TrySend::sent);
  // The queue is full: every call below waits for room, and they must get
  // in in the order they were made, resizes and writes alike.
  constexpr std::uint32_t kResizes = 200;
  std::vector<std::future<CommandResult>> answers;
  // The assertion inside returns from this lambda only, not from the test, and a call that was not
  // handled adds no answer.
  auto call = [&](const std::string& command, json args) {
    args["sessionId"] = "s";
    auto started = test::start_command(command, std::move(args), table);
    ASSERT_TRUE(started.handled);
    answers.push_back(std::move(started.answer));
  };
  for (std::uint32_t i = 1; i <= kResizes / 2; ++i) call("ssh_resize", {{"cols", i}, {"rows", i}});
  // The write sits between resizes 100 and 101, so a queue that let one kind of request overtake
  // the other would show up in the order.
  call("ssh_write", {{"data", json::array({7})}});
  for (std::uint32_t i = kResizes / 2 + 1; i <= kResizes; ++i)
    call("ssh_resize", {{"cols", i}, {"rows", i}});
  ASSERT_TRUE(senders_wait(*queue, 1));
  std::vector<std::string> order;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // 200 resizes, the write of 7 and the write of 0 that filled the queue make 202 requests. The
  // deadline turns a lost request into a failed comparison instead of an endless loop.
  while (order.size() < kResizes + 2 && std::chrono::steady_clock::now() < deadline) {
    auto r = queue->try_pop();
    if (!r) {
      std::this_thread::sleep_for(1ms);
    } else if (auto* resize = std::get_if<ResizeRequest>(&*r)) {
      order.push_back(std::to_string(resize->cols));
    } else {
      order.push_back("write " + std::to_string(std::get<WriteRequest>(*r).bytes.at(0)));
    }
  }
  // The expected order is "write 0", 1 to 100, "write 7", then 101 to 200.
  std::vector<std::string> want = {"write 0"};
  for (std::uint32_t i = 1; i <= kResizes; ++i) {
    want.push_back(std::to_string(i));
    if (i == kResizes / 2) want.push_back("write 7");
  }
  EXPECT_EQ(order, want);
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(20s), std::future_status::ready);
    CommandResult r = a.get();
    // A failed command puts its error text into the comparison, so the test output shows the
    // reason.
    EXPECT_EQ(r ? *r : "error: " + r.error(), "null");
  }
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own temporary
// folder and no store. The two keys share an algorithm and differ only in their data, which is
// what a changed host key looks like.
class KnownHosts : public ::testing::Test {
 protected:
  // The fixture does not create "sub". Tests that write the store themselves must create it first;
  // the others leave that to check_host_key.
  std::filesystem::path file() const { return dir_.path() / "sub" / "known_hosts"; }
  std::string text() const { return test::read_file(file()); }
  test::TempDir dir_;
  // Two real ed25519 public keys.
  HostKey a_{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIPuU8sT0HksmsQjkNJS1C9GkwxKfkN5A7ptd2M3EbsS4"};
  HostKey b_{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIG4ktc5Q8dP9rQ3m0ap2wkH1zE0zS0QqVHxV8tD4cPAQ"};
};

TEST_F(KnownHosts, FirstUseRecordsThenKnowsThenRefusesAnotherKey) {
  EXPECT_EQ(*check_host_key(file(), "example.org", 22, a_), HostKeyVerdict::Recorded);
  // An entry for port 22 carries the bare host name; any other port is written as [host]:port, as
  // the check for 2222 below shows.
  EXPECT_EQ(text(), "example.org ssh-ed25519 " + a_.base64 + "\n");
  EXPECT_EQ(*check_host_key(file(), "example.org", 22, a_), HostKeyVerdict::Known);
  EXPECT_EQ(*check_host_key(file(), "example.org", 22, b_), HostKeyVerdict::Changed);
  // Another port is another entry.
  EXPECT_EQ(*check_host_key(file(), "example.org", 2222, b_), HostKeyVerdict::Recorded);
  // The line feed at the start of the searched text proves that the second entry was appended on a
  // line of its own and the first one kept.
  EXPECT_NE(text().find("\n[example.org]:2222 ssh-ed25519 " + b_.base64 + "\n"), std::string::npos);
}

TEST_F(KnownHosts, ReadsOpenSshForms) {
  std::filesystem::create_directories(file().parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the first check reads it.
  std::ofstream(file()) << "# a comment\n"
                        << "\n"
                        << "@cert-authority *.example.org " << b_.algorithm << " " << b_.base64
                        << "\n"
                        << "other.org,*.example.org,!bad.example.org " << a_.algorithm << " "
                        << a_.base64
                        << " comment\r\n"
                        // a hashed entry of some other host, and no final line feed
                        << "|1|JfKTdBh7rNbXkVAQCRp4OQoPfmI=|USECr3SWf1JUPsms5AqfD5QfxkM= "
                        << a_.algorithm << " " << a_.base64;
  // Matching ignores the case of the host name, and neither the trailing comment nor the carriage
  // return spoils the key.
  EXPECT_EQ(*check_host_key(file(), "www.EXAMPLE.org", 22, a_), HostKeyVerdict::Known);
  // Key b does stand in the store for *.example.org, but on the @cert-authority line, which does
  // not count as a host key. The plain line with key a decides, so the verdict is Changed.
  EXPECT_EQ(*check_host_key(file(), "www.example.org", 22, b_), HostKeyVerdict::Changed);
  // A negated pattern leaves the line out; the store then learns the host.
  EXPECT_EQ(*check_host_key(file(), "bad.example.org", 22, b_), HostKeyVerdict::Recorded);
  // A hashed entry for "hashed.host", made by ssh-keygen -H.
  std::string hashed;
  // ssh-keygen salts each hashed name at random, so the entry is made at run time. It rewrites the
  // file in place, and the final cat hands the result to the test; the && chain makes a failure of
  // any step fail the assertion.
  ASSERT_EQ(test::run_command("printf 'hashed.host " + a_.algorithm + " " + a_.base64 + "\\n' > " +
                                  (dir_.path() / "h").string() + " && ssh-keygen -q -H -f " +
                                  (dir_.path() / "h").string() + " && cat " +
                                  (dir_.path() / "h").string(),
                              &hashed),
            0);
  // The leading line feed keeps the new entry off the last line whatever that ends with; at worst
  // it leaves a blank line, which the store allows.
  std::ofstream(file(), std::ios::app) << "\n" << hashed;
  EXPECT_EQ(*check_host_key(file(), "hashed.host", 22, a_), HostKeyVerdict::Known);
  EXPECT_EQ(*check_host_key(file(), "hashed.host", 22, b_), HostKeyVerdict::Changed);
  // An append after a last line without a line feed starts a line of its own.
  EXPECT_NE(text().find("\nbad.example.org ssh-ed25519 " + b_.base64 + "\n"), std::string::npos);
}

TEST_F(KnownHosts, RevokedKeysAreRefusedForTheirHostsOnly) {
  const std::string a = a_.algorithm + " " + a_.base64;
  const std::string b = b_.algorithm + " " + b_.base64;
  struct Case {
    const char* what;
    std::string store;
    HostKeyVerdict verdict;  // of key a for example.org:22
  };
  // A revoked line wins even when a plain line for the same key comes first, but it counts only
  // for a matching host and the same key. Lines with @cert-authority or an unknown marker are
  // passed over, so the host is learned as if it were new.
  const Case cases[] = {
      {"revoked alone", "@revoked example.org " + a + "\n", HostKeyVerdict::Revoked},
      {"revoked beside a plain line for the same key",
       "example.org " + a + "\n@revoked example.org " + a + "\n", HostKeyVerdict::Revoked},
      {"revoked by a pattern", "@revoked *.org,other " + a + " note\n", HostKeyVerdict::Revoked},
      {"revoked for another host", "@revoked other.org " + a + "\n", HostKeyVerdict::Recorded},
      {"another key revoked", "example.org " + a + "\n@revoked example.org " + b + "\n",
       HostKeyVerdict::Known},
      {"a certificate authority is no host key", "@cert-authority example.org " + a + "\n",
       HostKeyVerdict::Recorded},
      {"an unknown marker", "@future example.org " + a + "\n", HostKeyVerdict::Recorded},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(file().parent_path());
    // Truncating removes the previous case and any line that its check recorded, so each case sees
    // only its own store.
    std::ofstream(file(), std::ios::trunc) << c.store;
    auto v = check_host_key(file(), "example.org", 22, a_);
    ASSERT_TRUE(v) << c.what;
    EXPECT_EQ(*v, c.verdict) << c.what;
    // A refused key is never recorded.
    if (c.verdict == HostKeyVerdict::Revoked) {
      EXPECT_EQ(text(), c.store) << c.what;
    }
  }
}

TEST_F(KnownHosts, ALockHeldElsewhereIsWaitedForOnlyUntilTheDeadline) {
  // Creates the store, so that there is a file to open and lock below.
  ASSERT_EQ(*check_host_key(file(), "example.org", 22, a_), HostKeyVerdict::Recorded);
  // An flock lock belongs to the open file description, so this separate open conflicts with the
  // one made by check_host_key even within one process.
  const int holder = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const auto started = std::chrono::steady_clock::now();
  auto v = check_host_key(file(), "example.org", 22, a_, started + 300ms);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(v) << format_app_error(v.error());
  // Running out of time is a verdict, not an error: the result holds a value.
  EXPECT_EQ(*v, HostKeyVerdict::Busy);
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 2s);
  // Once the holder lets go, a waiting check goes on at once.
  auto later = std::async(std::launch::async, [&] {
    return check_host_key(file(), "example.org", 22, a_, std::chrono::steady_clock::now() + 10s);
  });
  // Gives the other thread time to reach the lock. Closing the only descriptor of the holder then
  // releases it.
  std::this_thread::sleep_for(100ms);
  ::close(holder);
  // The limit of 5 s is shorter than the check's own 10 s, so being ready in time means that the
  // release let it go on, not its deadline.
  ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(*later.get(), HostKeyVerdict::Known);
}

TEST_F(KnownHosts, ConcurrentFirstUsesWriteWholeLinesAndAgree) {
  std::vector<std::thread> threads;
  std::atomic<int> recorded{0}, known{0}, changed{0};
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      // Eight threads offer key a and eight key b, all for the same host.
      auto v = check_host_key(file(), "race.host", 22, i % 2 == 0 ? a_ : b_);
      ASSERT_TRUE(v);
      if (*v == HostKeyVerdict::Recorded) ++recorded;
      if (*v == HostKeyVerdict::Known) ++known;
      if (*v == HostKeyVerdict::Changed) ++changed;
    });
  }
  for (auto& t : threads) t.join();
  // One key was recorded first; the other key was refused, never recorded too.
  EXPECT_EQ(recorded, 1);
  // Whichever key wins, one thread records it, the other seven with that key find it known, and
  // the eight with the other key see a change: 7 + 8 = 15.
  EXPECT_EQ(known + changed, 15);
  std::istringstream lines(text());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  EXPECT_EQ(count, 1);
}

TEST_F(KnownHosts, AStoreThatCannotBeReadIsAnIoError) {
  // The last path component becomes a folder too, so the store's path exists but has no content
  // that could be read as a file.
  std::filesystem::create_directories(file());  // a folder where the file should be
  auto v = check_host_key(file(), "example.org", 22, a_);
  ASSERT_FALSE(v);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(format_app_error(v.error()).rfind("io error: ", 0), 0u) << format_app_error(v.error());
}

}  // namespace
}  // namespace quarnel
