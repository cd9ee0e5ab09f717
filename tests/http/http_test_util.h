// Runs the HTTP client from a test thread: the exchange runs on the async
// runtime (tests/support's runner) and a hang fails the test.
#pragma once

#include <chrono>

#include "http/http_client.h"
#include "support/run_bounded.h"

namespace quarnel::test {

using HttpResult = Result<http::Response, http::Error>;

inline Task<HttpResult> start_send(http::Request request, http::Options options = {}) {
  return start_task(http::send(std::move(request), std::move(options)));
}

// Waits (bounded) for a started exchange.
inline HttpResult wait_result(Task<HttpResult>& task) {
  return wait_bounded(task, std::chrono::seconds(30));
}

inline HttpResult send_now(http::Request request, http::Options options = {}) {
  auto task = start_send(std::move(request), std::move(options));
  return wait_result(task);
}

inline http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  return r;
}

}  // namespace quarnel::test
