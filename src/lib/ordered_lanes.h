// Runs tasks that share a key one at a time, in the order they were started.
// A later task of a key starts only after the earlier one has finished; tasks
// of different keys run independently. Used to keep one session's writes in
// arrival order on their way to the session's queue.
#pragma once

#include <asio/awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quarnel {

class OrderedLanes {
 public:
  using Task = std::function<asio::awaitable<void>()>;

  void spawn(const std::string& key, Task task);

  // Runs `now` at once on the calling thread when the key's lane is idle,
  // holding the lane meanwhile so that tasks started in the meantime wait
  // behind it. When the lane is busy, or `now` declines (returns false),
  // `task` goes in the lane in its place, as spawn would start it.
  void run_or_spawn(const std::string& key, const std::function<bool()>& now, Task task);

  // The lanes are process-wide; this is the one the dispatcher uses.
  static OrderedLanes& shared();

 private:
  asio::awaitable<void> drain(std::string key);

  std::mutex mutex_;  // guards lanes_ only; never held across a wait
  std::unordered_map<std::string, std::deque<Task>> lanes_;
};

}  // namespace quarnel
