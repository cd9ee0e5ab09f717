// Runs coroutines of the code under test from a test's thread: each task
// runs on a fresh strand of the shared runtime (as the commands run theirs),
// and a wait that outlasts its limit fails the test instead of hanging it.
//
//   auto id = run_bounded(connect_profile(...));           // waits up to 120 s
//   auto r = run_bounded([&]() -> asio::awaitable<T> {...}, 10s);
//   auto f = start_task(send(...)); ... wait_bounded(f);  // several at once
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/runtime.h"

namespace quarnel::test {

inline constexpr std::chrono::seconds kTaskLimit{120};

namespace detail {
// The result travels in an optional: Asio's future needs a value it can
// default-construct for the case of an exception.
template <class T>
asio::awaitable<std::optional<T>> held(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

template <class T>
struct TaskResult {
  using type = std::optional<T>;
};
template <>
struct TaskResult<void> {
  using type = void;
};
}  // namespace detail

// The future of a task's result, once it has run; an exception the task
// lets escape comes out of the future's get().
template <class T>
class Task {
 public:
  explicit Task(std::future<typename detail::TaskResult<T>::type> f) : future_(std::move(f)) {}
  std::future_status wait_for(std::chrono::milliseconds limit) const {
    return future_.wait_for(limit);
  }
  T get() {
    if constexpr (std::is_void_v<T>) {
      future_.get();
    } else {
      return std::move(*future_.get());
    }
  }

 private:
  std::future<typename detail::TaskResult<T>::type> future_;
};

// Starts the task on a fresh strand of the runtime.
template <class T>
Task<T> start_task(asio::awaitable<T> task) {
  auto strand = asio::make_strand(Runtime::get().executor());
  if constexpr (std::is_void_v<T>) {
    return Task<T>(asio::co_spawn(strand, std::move(task), asio::use_future));
  } else {
    return Task<T>(asio::co_spawn(strand, detail::held(std::move(task)), asio::use_future));
  }
}

// Waits for a started task. Past the limit the test fails with an exception
// (the task may still be running, so nothing of the test's may go on).
template <class T>
T wait_bounded(Task<T>& task, std::chrono::milliseconds limit = kTaskLimit) {
  if (task.wait_for(limit) != std::future_status::ready) {
    throw std::runtime_error("the coroutine did not finish within " +
                             std::to_string(limit.count()) + " ms");
  }
  return task.get();
}

template <class T>
T run_bounded(asio::awaitable<T> task, std::chrono::milliseconds limit = kTaskLimit) {
  auto started = start_task(std::move(task));
  return wait_bounded(started, limit);
}

// The same for a function that makes the task (a coroutine lambda, which
// lives here until the task is done).
template <class F>
requires std::is_invocable_v<F&>
auto run_bounded(F&& body, std::chrono::milliseconds limit = kTaskLimit) {
  return run_bounded(body(), limit);
}

}  // namespace quarnel::test
