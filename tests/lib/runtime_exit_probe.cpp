// A test process whose runtime is busy until the very end: every worker and
// two lanes keep asking an Asio error category (a function-local static) for
// its message. It must still exit cleanly, which it does only when no worker is
// left running while the statics are destroyed. Run by runtime_test.cpp.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <thread>

#include "lib/runtime.h"

namespace quarnel {
namespace {

asio::awaitable<void> ask_categories_for_ever(asio::any_io_executor ex) {
  for (;;) {
    asio::error_code ec = asio::error::eof;
    volatile std::size_t n = ec.message().size();
    (void)n;
    co_await asio::post(ex, asio::use_awaitable);
  }
}

TEST(RuntimeExitProbe, WorkersAreBusyWhenTheTestsEnd) {
  auto ex = Runtime::get().executor();
  for (int i = 0; i < 32; ++i) asio::co_spawn(ex, ask_categories_for_ever(ex), asio::detached);
  for (int i = 0; i < 2; ++i) {
    auto lane = Runtime::get().lane().get_executor();
    asio::co_spawn(lane, ask_categories_for_ever(lane), asio::detached);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace quarnel
