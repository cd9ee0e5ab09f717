#include "lib/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quarnel {

namespace {

unsigned worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

Runtime::Runtime() : work_(io_.get_executor()), blocking_(std::max(4u, worker_count())) {
  for (unsigned i = 0; i < worker_count(); ++i) {
    std::thread([this] { io_.run(); }).detach();
  }
}

Runtime& Runtime::get() {
  // Never destroyed: detached workers may still run while statics are torn
  // down at exit, and the process ends from the host's event loop.
  static Runtime* runtime = new Runtime();
  return *runtime;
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
