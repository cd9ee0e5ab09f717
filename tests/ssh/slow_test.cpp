// The slow cases: the 15-second connect limit and a large output through
// flow control. Labelled "slow" in ctest.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "ssh/connect.h"
#include "support/recording_sink.h"
#include "support/run_bounded.h"
#include "support/ssh_session.h"

namespace quarnel {
namespace {

using test::run_bounded;
using test::secret_of;
using test::TempDir;

TEST(ConnectTimeout, ServerThatNeverSpeaksTimesOutAfter15Seconds) {
  test::SilentListener silent;
  TempDir dir;
  ConnectOptions o;
  o.known_hosts = dir.path() / "known_hosts";
  Profile p;
  p.id = "p";
  p.host = "127.0.0.1";
  p.port = silent.port();
  p.username = "someone";
  p.auth_type = "password";
  auto state = std::make_shared<SshState>();
  const auto start = std::chrono::steady_clock::now();
  auto id = run_bounded(connect_profile(p, std::nullopt, "x", secret_of({}), o, nullptr, state));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(id);
  EXPECT_EQ(format_app_error(id.error()), "ssh error: connection timed out");
  EXPECT_GE(took, std::chrono::milliseconds(14900));
  EXPECT_LT(took, std::chrono::milliseconds(17000));
}

// A model of the page: output events queue up as the host would hold them
// for the page; a consumer takes them slowly, checks them and acknowledges
// the bytes it has processed to the session table, as the host's flow.ack
// does for the page.
class SlowPage : public EventSink {
 public:
  explicit SlowPage(std::shared_ptr<SshState> state) : state_(std::move(state)) {}

  bool emit(std::string_view name, std::string payload) override {
    std::lock_guard lock(mutex_);
    if (name.substr(0, 11) == "ssh-closed-") {
      closed_ = payload;
    } else {
      queued_bytes_ += payload.size();
      peak_queued_bytes_ = std::max(peak_queued_bytes_, queued_bytes_);
      queue_.push_back({std::string(name), std::move(payload)});
    }
    cv_.notify_all();
    return true;
  }

  // Runs the consumer until the closed event has come and the queue is empty.
  // on_bytes sees every output byte in order.
  template <class F>
  void consume(F on_bytes, std::chrono::microseconds delay_per_event) {
    for (;;) {
      std::pair<std::string, std::string> ev;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty() || !closed_.empty(); });
        if (queue_.empty()) return;
        while (hold_acks_) cv_.wait(lock);
        ev = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= ev.second.size();
      }
      const std::string bytes = test::decode_bytes(ev.second);
      for (char c : bytes) on_bytes(c);
      if (delay_per_event.count() > 0) std::this_thread::sleep_for(delay_per_event);
      // The page listens to "ssh-output-<id>" for the session it shows.
      state_->acknowledge_output(ev.first.substr(std::string_view("ssh-output-").size()),
                                 bytes.size());
    }
  }

  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_acks_ = on;
    cv_.notify_all();
  }
  std::string closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t peak_queued_bytes() {
    std::lock_guard lock(mutex_);
    return peak_queued_bytes_;
  }

 private:
  std::shared_ptr<SshState> state_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t peak_queued_bytes_ = 0;
  bool hold_acks_ = false;
  std::string closed_;
};

std::size_t heap_in_use() { return mallinfo2().uordblks; }

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The bytes "1\n2\n...N\n".
std::uint64_t seq_bytes(std::uint64_t n) {
  std::uint64_t total = 0;
  for (std::uint64_t lo = 1, digits = 1; lo <= n; lo *= 10, ++digits) {
    std::uint64_t hi = std::min(n, lo * 10 - 1);
    total += (hi - lo + 1) * (digits + 1);
  }
  return total;
}

void send_text(SshState& state, const std::string& id, const std::string& text) {
  ASSERT_TRUE(state.session_sender(id));
  test::type_into(state, id, text);
}

class FlowControlTest : public ::testing::Test {
 protected:
  std::string open(SlowPage& page, const std::shared_ptr<SshState>& state) {
    ConnectOptions o;
    o.known_hosts = dir_.path() / "known_hosts";
    auto id = run_bounded(connect_profile(test::password_profile(server_), std::nullopt,
                                          server_.user().password, secret_of({}), o, &page, state));
    EXPECT_TRUE(id) << format_app_error(id.error());
    return id ? *id : std::string();
  }
  test::SshdServer server_{test::SshdServer::Options{0, {}, "INFO"}};
  TempDir dir_;
};

TEST_F(FlowControlTest, LargeOutputKeepsMemoryBoundedAndArrivesWhole) {
  auto state = std::make_shared<SshState>();
  SlowPage page(state);
  const std::string id = open(page, state);
  ASSERT_FALSE(id.empty());
  // 256 MiB of numbered lines, in raw mode so that nothing is rewritten.
  std::uint64_t n = 1;
  while (seq_bytes(n * 2) < (256ull << 20)) n *= 2;
  std::uint64_t lo = n, hi = n * 2;
  while (lo + 1 < hi) {
    std::uint64_t mid = (lo + hi) / 2;
    (seq_bytes(mid) >= (256ull << 20) ? hi : lo) = mid;
  }
  const std::uint64_t last = hi;
  const std::uint64_t expected_bytes = seq_bytes(last);

  std::atomic<bool> sampling{true};
  const std::size_t baseline = resident_bytes();
  std::size_t peak_rss = baseline;
  const std::size_t heap_baseline = heap_in_use();
  std::size_t peak_heap = heap_baseline;
  std::uint64_t peak_unacked = 0;
  std::thread sampler([&] {
    while (sampling) {
      peak_rss = std::max(peak_rss, resident_bytes());
      peak_heap = std::max(peak_heap, heap_in_use());
      if (auto flow = state->session_output(id)) {
        peak_unacked = std::max(peak_unacked, flow->unacknowledged());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  // Skip everything up to the marker line, then check each number in turn.
  send_text(
      *state, id,
      "stty raw -echo; echo; echo start-of-numbers; seq 1 " + std::to_string(last) + "; exit\n");
  std::string window;
  bool started = false, ordered = true;
  std::uint64_t received = 0, next = 1, current = 0;
  const auto t0 = std::chrono::steady_clock::now();
  page.consume(
      [&](char c) {
        if (!started) {
          window.push_back(c);
          if (window.size() > 64) window.erase(0, window.size() - 64);
          started = window.find("start-of-numbers\n") != std::string::npos;
          return;
        }
        if (received >= expected_bytes) return;  // the shell's goodbye, if any
        ++received;
        if (c == '\n') {
          if (current != next) ordered = false;
          ++next;
          current = 0;
        } else {
          current = current * 10 + static_cast<std::uint64_t>(c - '0');
        }
      },
      std::chrono::microseconds(100));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sampling = false;
  sampler.join();

  EXPECT_EQ(page.closed(), "\"closed\"");
  EXPECT_TRUE(started);
  EXPECT_EQ(received, expected_bytes);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(next, last + 1);
  // At most the limit plus the message that crossed it waits unacknowledged.
  EXPECT_LE(peak_unacked, OutputFlow::kDefaultLimit + 64 * 1024);
  // The page model's queue holds what waits unacknowledged, as JSON text.
  EXPECT_LE(page.peak_queued_bytes(), 4 * (OutputFlow::kDefaultLimit + 64 * 1024));
#if !defined(__SANITIZE_ADDRESS__)
  // Without flow control all 256 MiB would pile up (about 1 GiB of text).
  EXPECT_LE(peak_heap - heap_baseline, std::size_t{64} << 20);
#endif
  std::cout << "flow control: " << received << " bytes in " << secs << " s; peak unacknowledged "
            << peak_unacked << " bytes; peak queued payload text " << page.peak_queued_bytes()
            << " bytes; peak resident growth " << ((peak_rss - baseline) >> 10)
            << " KiB; peak heap in use growth " << ((peak_heap - heap_baseline) >> 10) << " KiB\n";
}

TEST_F(FlowControlTest, CtrlCReachesTheShellWhileOutputIsPaused) {
  auto state = std::make_shared<SshState>();
  SlowPage page(state);
  const std::string id = open(page, state);
  ASSERT_FALSE(id.empty());
  const std::string marker = "/tmp/quarnel-flow-" + std::to_string(::getpid());
  std::filesystem::remove(marker);
  page.hold(true);  // the page stops acknowledging: output pauses at the limit
  send_text(*state, id,
            "sh -c 'trap \"touch " + marker + "; exit 130\" INT; yes flood-of-output'\n");
  // Wait until the limit is reached and the output stands still.
  auto flow_paused = [&] {
    auto flow = state->session_output(id);
    return flow && flow->paused();
  };
  for (int i = 0; i < 200 && !flow_paused(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(flow_paused());
  send_text(*state, id, "\x03");
  bool interrupted = false;
  for (int i = 0; i < 100 && !interrupted; ++i) {
    interrupted = std::filesystem::exists(marker);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(interrupted) << "Ctrl+C did not reach the shell while output was paused";
  EXPECT_TRUE(flow_paused());  // the page still has not acknowledged anything
  page.hold(false);
  send_text(*state, id, "exit\n");
  std::string tail;
  page.consume(
      [&](char c) {
        tail.push_back(c);
        if (tail.size() > 4096) tail.erase(0, 2048);
      },
      std::chrono::microseconds(0));
  EXPECT_EQ(page.closed(), "\"closed\"");
  std::filesystem::remove(marker);
}

}  // namespace
}  // namespace quarnel
