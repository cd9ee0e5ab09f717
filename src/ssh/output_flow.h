// Output flow control of one session. The I/O task counts the output bytes it
// has emitted; the page acknowledges the bytes it has processed. While more
// than the limit waits unacknowledged, the I/O task stops taking the shell
// channel's data, so the channel's window holds the server back. The limit
// is set in output_flow.json, which the front end's build reads too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quarnel {

class OutputFlow {
 public:
  static constexpr std::uint64_t kDefaultLimit = QUARNEL_OUTPUT_FLOW_LIMIT;

  explicit OutputFlow(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}

  // Called by the I/O task for every output event it emits.
  void emitted(std::uint64_t bytes) { unacked_.fetch_add(bytes, std::memory_order_relaxed); }

  // Called for the page's acknowledgement, from any thread. Never takes the
  // count below zero (an acknowledgement of more than was sent is clamped).
  void acknowledged(std::uint64_t bytes);

  bool paused() const { return unacked_.load(std::memory_order_relaxed) > limit_; }
  std::uint64_t unacknowledged() const { return unacked_.load(std::memory_order_relaxed); }

  // Called (without any lock of the flow held) after an acknowledgement.
  void set_wake(std::function<void()> wake);

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> unacked_{0};
  std::mutex wake_mutex_;
  std::function<void()> wake_;
};

}  // namespace quarnel
