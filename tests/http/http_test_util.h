// Runs the HTTP client from a test thread: the exchange runs on the async
// runtime and its result arrives through a future.
#pragma once

#include <chrono>
#include <future>
#include <memory>

#include "http/http_client.h"
#include "lib/runtime.h"

namespace quarnel::test {

using HttpResult = Result<http::Response, http::Error>;

inline asio::awaitable<void> send_into(std::shared_ptr<std::promise<HttpResult>> promise,
                                       http::Request request, http::Options options) {
  auto result = co_await http::send(std::move(request), std::move(options));
  promise->set_value(std::move(result));
}

inline std::future<HttpResult> start_send(http::Request request, http::Options options = {}) {
  auto promise = std::make_shared<std::promise<HttpResult>>();
  auto future = promise->get_future();
  spawn_detached(send_into(promise, std::move(request), std::move(options)));
  return future;
}

// Waits (bounded) for a started exchange; a hang fails the test instead.
inline HttpResult wait_result(std::future<HttpResult>& future) {
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return fail(http::Error{http::ErrorKind::Send, "the test gave up waiting"});
  }
  return future.get();
}

inline HttpResult send_now(http::Request request, http::Options options = {}) {
  auto future = start_send(std::move(request), std::move(options));
  return wait_result(future);
}

inline http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  return r;
}

}  // namespace quarnel::test
