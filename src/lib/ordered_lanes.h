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

  // The lanes are process-wide; this is the one the dispatcher uses.
  static OrderedLanes& shared();

 private:
  asio::awaitable<void> drain(std::string key);

  std::mutex mutex_;  // guards lanes_ only; never held across a wait
  std::unordered_map<std::string, std::deque<Task>> lanes_;
};

}  // namespace quarnel
