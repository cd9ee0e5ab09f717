#include "lib/runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quarnel {

namespace {

unsigned worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

std::atomic<Runtime*> g_runtime{nullptr};

}  // namespace

Runtime::Runtime() : work_(io_.get_executor()), blocking_(std::max(4u, worker_count())) {
  for (unsigned i = 0; i < worker_count(); ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime& Runtime::get() {
  // Never destroyed: the process ends from the host's event loop, and a test
  // process stops the threads first (shutdown).
  static Runtime* runtime = [] {
    auto* created = new Runtime();
    g_runtime.store(created);
    return created;
  }();
  return *runtime;
}

asio::io_context& Runtime::lane() {
  std::lock_guard lock(lanes_mutex_);
  if (lanes_.size() < worker_count()) {
    // Concurrency hint 1: handlers posted from the lane's own thread stay on
    // it, without waking anyone.
    auto& ctx = *lanes_.emplace_back(std::make_unique<asio::io_context>(1));
    lane_work_.emplace_back(ctx.get_executor());
    lane_threads_.emplace_back([&ctx] { ctx.run(); });
    return ctx;
  }
  return *lanes_[next_lane_++ % lanes_.size()];
}

void Runtime::shutdown() {
  if (Runtime* runtime = g_runtime.load()) runtime->stop_and_join();
}

void Runtime::stop_and_join() {
  work_.reset();
  io_.stop();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  std::lock_guard lock(lanes_mutex_);
  lane_work_.clear();
  for (auto& lane : lanes_) lane->stop();
  for (std::thread& thread : lane_threads_) {
    if (thread.joinable()) thread.join();
  }
  blocking_.stop();
  blocking_.join();
}

void spawn_detached(asio::awaitable<void> task) {
  asio::co_spawn(Runtime::get().executor(), std::move(task), [](std::exception_ptr e) {
    if (e) {
      std::fputs("fatal: a task ended with an exception\n", stderr);
      std::abort();
    }
  });
}

}  // namespace quarnel
