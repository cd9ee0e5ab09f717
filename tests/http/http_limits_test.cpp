// Servers that are silent, slow, or send too much, and many exchanges at
// once: the limits hold, and waiting never takes a thread of the runtime or
// of its blocking pool.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "http/http_client.h"
#include "http_test_util.h"
#include "support/loopback_http.h"

namespace quarnel::test {
namespace {

using http::ErrorKind;
using namespace std::chrono_literals;

TEST(HttpLimits, ServerThatNeverAnswersEndsAtTheTotalLimit) {
  HeldServer server;
  http::Options options;
  options.total_limit = 300ms;
  std::string url = server.url("/manifest.json");
  auto result = send_now(get(url), options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(result.error().text, "operation timed out for url (" + url + ")");
  EXPECT_EQ(server.accepted_before_probe(), 1);  // the accept may lag the client on a busy machine
}

TEST(HttpLimits, WithoutALimitTheExchangeWaitsForTheAnswer) {
  HeldServer server;
  auto pending = start_send(get(server.url("/")));
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
  server.answer_all("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlater");
  auto result = wait_result(pending);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->body, "later");
}

// A body sent in pieces with pauses between them.
void serve_slowly(HttpServer& server, int pieces, std::chrono::milliseconds pause) {
  server.handle().Get("/slow", [pieces, pause](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "text/plain", [pieces, pause](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= static_cast<std::size_t>(pieces) * 1024) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(pause);
          std::string piece(1024, static_cast<char>('a' + offset / 1024 % 26));
          return sink.write(piece.data(), piece.size());
        });
  });
  server.start();
}

TEST(HttpLimits, SlowBodyArrivesWhole) {
  HttpServer server;
  serve_slowly(server, 12, 20ms);
  auto result = send_now(get(server.url("/slow")));
  ASSERT_TRUE(result) << result.error().text;
  ASSERT_EQ(result->body.size(), 12u * 1024);
  EXPECT_EQ(result->body.substr(11 * 1024, 3), "lll");
  EXPECT_FALSE(result->body_error);
}

TEST(HttpLimits, TotalLimitPassingDuringTheBodyKeepsTheStatus) {
  HttpServer server;
  // A 5 s body; the head comes within the limit even on a busy machine.
  serve_slowly(server, 100, 50ms);
  http::Options options;
  options.total_limit = 1500ms;
  auto result = send_now(get(server.url("/slow")), options);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 200);
  ASSERT_TRUE(result->body_error);
  EXPECT_EQ(result->body_error->kind, ErrorKind::TimedOut);
}

TEST(HttpLimits, BodyAboveTheLimitFails) {
  HttpServer server;
  server.handle().Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/json");
  });
  server.handle().Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    std::size_t size = std::stoul(req.matches[1]);
    res.set_chunked_content_provider(
        "application/json", [size](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= size) {
            sink.done();
            return true;
          }
          std::string piece(std::min<std::size_t>(4096, size - offset), 'x');
          return sink.write(piece.data(), piece.size());
        });
  });
  server.start();
  struct Case {
    std::string path;
    bool fits;
  };
  const Case cases[] = {
      {"/sized/65536", true},   {"/sized/65537", false},   {"/sized/1000000", false},
      {"/chunked/65536", true}, {"/chunked/65537", false}, {"/sized/0", true},
  };
  for (const Case& c : cases) {
    http::Options options;
    options.max_body_bytes = 65536;
    auto result = send_now(get(server.url(c.path)), options);
    ASSERT_TRUE(result) << c.path << ": " << result.error().text;
    EXPECT_EQ(result->status, 200) << c.path;
    if (c.fits) {
      EXPECT_FALSE(result->body_error) << c.path;
      EXPECT_EQ(result->body.size(), std::stoul(c.path.substr(c.path.rfind('/') + 1)));
    } else {
      ASSERT_TRUE(result->body_error) << c.path;
      EXPECT_EQ(result->body_error->kind, ErrorKind::BodyTooLarge) << c.path;
      EXPECT_LE(result->body.size(), 65536u) << c.path;
    }
  }
}

TEST(HttpLimits, DeclaredLengthAboveTheLimitFailsBeforeTheBodyIsRead) {
  HeldServer server;
  // Declares more than the limit and sends a little: a client that waited
  // for the body would wait forever.
  server.answer_all("HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\nxyz");
  http::Options options;
  options.max_body_bytes = 65536;
  auto result = send_now(get(server.url("/")), options);
  ASSERT_TRUE(result) << result.error().text;
  ASSERT_TRUE(result->body_error);
  EXPECT_EQ(result->body_error->kind, ErrorKind::BodyTooLarge);
  EXPECT_EQ(result->body, "");
}

TEST(HttpLimits, BodyCutShortIsABodyErrorAfterTheStatus) {
  HeldServer server;
  server.answer_all("HTTP/1.1 401 Unauthorized\r\nContent-Length: 100\r\n\r\nshort");
  auto result = send_now(get(server.url("/")));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 401);
  ASSERT_TRUE(result->body_error);
  EXPECT_EQ(result->body_error->kind, ErrorKind::Body);
}

TEST(HttpLimits, OversizedResponseHeadIsASendingError) {
  HeldServer server;
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 400; ++i)
    head += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  server.answer_all(head + "Content-Length: 0\r\n\r\n");
  auto result = send_now(get(server.url("/")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Send);
}

// Runs a call on the blocking pool and a task on the runtime; both must
// finish while the exchanges wait.
bool runtime_and_blocking_pool_answer() {
  std::promise<void> blocking_done, task_done;
  auto blocking = blocking_done.get_future();
  auto task = task_done.get_future();
  spawn_detached([](std::promise<void>* p) -> asio::awaitable<void> {
    co_await run_blocking([] { std::this_thread::sleep_for(1ms); });
    p->set_value();
  }(&blocking_done));
  asio::post(Runtime::get().executor(), [&] { task_done.set_value(); });
  return blocking.wait_for(10s) == std::future_status::ready &&
         task.wait_for(10s) == std::future_status::ready;
}

TEST(HttpLimits, AHundredWaitingExchangesHoldNoThread) {
  HeldServer held;
  std::vector<Task<HttpResult>> pending;
  for (int i = 0; i < 100; ++i)
    pending.push_back(start_send(get(held.url(std::string("/").append(std::to_string(i))))));
  ASSERT_TRUE(held.wait_for_requests(100));

  EXPECT_TRUE(runtime_and_blocking_pool_answer());
  HttpServer other;
  other.handle().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("prompt", "text/plain");
  });
  other.start();
  auto quick = send_now(get(other.url("/")));
  ASSERT_TRUE(quick) << quick.error().text;
  EXPECT_EQ(quick->body, "prompt");
  for (auto& p : pending) EXPECT_EQ(p.wait_for(0ms), std::future_status::timeout);

  held.answer_all("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone");
  for (auto& p : pending) {
    auto result = wait_result(p);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->body, "done");
  }
}

}  // namespace
}  // namespace quarnel::test
