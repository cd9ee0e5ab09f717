/*
 * Keeps a queue of tasks per key, where an entry in lanes_, even an empty one, means the lane is
 * busy. Whoever creates the entry starts the one drain that empties it.
 */
#include "lib/ordered_lanes.h"

#include "lib/runtime.h"

namespace quarnel {

OrderedLanes& OrderedLanes::shared() {
  // Not destroyed at exit, so a drainer still running keeps a valid object.
  static OrderedLanes* lanes = new OrderedLanes();
  return *lanes;
}

void OrderedLanes::spawn(const std::string& key, Task task) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = lanes_.try_emplace(key);
    it->second.push_back(std::move(task));
    // A lane present before this call already has a drainer running.
    start = inserted;
  }
  if (start) spawn_detached(drain(key));
}

void OrderedLanes::run_or_spawn(const std::string& key, const std::function<bool()>& now,
                                Task task) {
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = lanes_.try_emplace(key);
    if (!inserted) {
      it->second.push_back(std::move(task));
      return;
    }
  }
  // The lane's entry, empty, marks it busy while `now` runs without the lock.
  const bool done = now();
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    auto it = lanes_.find(key);
    // Goes to the front, because tasks queued while `now` ran came later.
    if (!done) it->second.push_front(std::move(task));
    if (it->second.empty()) {
      lanes_.erase(it);
    } else {
      start = true;
    }
  }
  if (start) spawn_detached(drain(key));
}

asio::awaitable<void> OrderedLanes::drain(std::string key) {
  for (;;) {
    Task next;
    {
      std::lock_guard lock(mutex_);
      auto it = lanes_.find(key);
      // The test and the erase share one lock, so a spawn either queues in time or finds no entry
      // and starts a new drainer.
      if (it->second.empty()) {
        lanes_.erase(it);
        co_return;
      }
      next = std::move(it->second.front());
      it->second.pop_front();
    }
    co_await next();
  }
}

}  // namespace quarnel
