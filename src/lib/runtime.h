// The one asynchronous runtime of the back end: a multi-threaded Asio
// io_context (created on first use, living until the process ends) plus a
// separate pool for blocking calls (local file access, name resolution), so a
// blocking call never occupies a worker that drives network I/O.
//
// Beside the shared io_context the runtime keeps a few lanes: io_contexts run
// by one thread each, for work that lives on one strand and talks to its
// socket many times per request (an SSH connection). On a lane, a handler
// that wakes another (a timer cancelled, a strand's next handler) runs next
// on the same thread; on the shared io_context each such wake-up is handed
// to another idle worker through a futex, a thread hop per step. A lane's
// socket waits run on its own thread's epoll, so a packet is read, processed
// and its waiter resumed without leaving that thread.
#pragma once

#include <asio.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarnel {

class Runtime {
 public:
  // The process-wide runtime, created on first call.
  static Runtime& get();

  // Stops the runtime's work and joins all of its threads, for a process
  // that ends by returning from main (the tests; the app ends with _exit):
  // no worker may still run while statics are destroyed. Call it from a
  // thread of its own, not the runtime's; handlers not yet run are dropped
  // unrun and nothing may use the runtime afterwards. Does nothing when the
  // runtime was never created.
  static void shutdown();

  asio::io_context& io() { return io_; }
  // A lane (see above): created on first use up to the number of workers,
  // then handed out in turn.
  asio::io_context& lane();
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }

 private:
  Runtime();
  void stop_and_join();
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  std::mutex lanes_mutex_;  // guards the lanes, their guards, threads and turn
  std::vector<std::unique_ptr<asio::io_context>> lanes_;
  std::size_t next_lane_ = 0;
  // One guard per lane keeps it running while idle.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> lane_work_;
  std::vector<std::thread> lane_threads_;
};

// Starts a detached coroutine on the runtime. The coroutine must not let an
// exception escape: that is a programming error and ends the process.
void spawn_detached(asio::awaitable<void> task);

namespace detail {
// The blocking call, run on the pool. fn and out live in run_blocking's frame
// and are reached through pointers, not passed by value (GCC 12: see the
// root CMakeLists.txt).
template <class Fn>
asio::awaitable<void> call_blocking(Fn* fn) {
  (*fn)();
  co_return;
}
template <class Fn, class R>
asio::awaitable<void> call_blocking_into(Fn* fn, std::optional<R>* out) {
  out->emplace((*fn)());
  co_return;
}
}  // namespace detail

// Runs fn on the blocking pool and resumes the awaiting coroutine on its own
// executor with fn's result. This is the one way to run a blocking call.
//
// Name the function object before awaiting (auto job = [..] {..};
// co_await run_blocking(std::move(job))) when it captures anything that owns
// memory (GCC 12: see the root CMakeLists.txt).
template <class F>
auto run_blocking(F&& fn_arg) -> asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> {
  using Fn = std::decay_t<F>;
  using R = std::invoke_result_t<Fn&>;
  Fn fn(std::forward<F>(fn_arg));
  auto& pool = Runtime::get().blocking_pool();
  if constexpr (std::is_void_v<R>) {
    co_await asio::co_spawn(pool, detail::call_blocking(&fn), asio::use_awaitable);
  } else {
    std::optional<R> out;
    co_await asio::co_spawn(pool, detail::call_blocking_into(&fn, &out), asio::use_awaitable);
    co_return std::move(*out);
  }
}

}  // namespace quarnel
