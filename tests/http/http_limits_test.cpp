// Servers that are silent, slow, or send too much, peers that never take the
// connection, and many exchanges at once: the limits hold, keep-alive is on
// the socket when asked, and waiting never takes a thread of the runtime or
// of its blocking pool.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "http/http_client.h"
#include "http_test_util.h"
#include "support/loopback_http.h"

namespace quarnel::test {
namespace {

using http::ErrorKind;
using namespace std::chrono_literals;

// answer_all is never called, so no response head arrives and the 300 ms limit ends the exchange.
// With no status to report, the outcome is an error in place of a response.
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

TEST(HttpLimits, ConnectLimitEndsAConnectionThePeerNeverTakes) {
  FullListener full;
  std::string url = full.url("/v1/chat/completions");
  struct Case {
    std::chrono::milliseconds connect_limit;
    std::chrono::milliseconds total_limit;
    ErrorKind kind;
    std::string text;
  };
  // Each case makes one limit 300 ms and the other 30 s, so the kind of the error tells which of
  // the two ended the attempt.
  const Case cases[] = {
      // A connection not made in time failed, as one refused.
      {300ms, 30s, ErrorKind::Send, "error sending request for url (" + url + ")"},
      // The total limit counts the connecting too, and the shorter one passes.
      {30s, 300ms, ErrorKind::TimedOut, "operation timed out for url (" + url + ")"},
  };
  for (const Case& c : cases) {
    http::Options options;
    options.connect_limit = c.connect_limit;
    options.total_limit = c.total_limit;
    auto result = send_now(get(url), options);
    ASSERT_FALSE(result) << "status " << result->status;
    EXPECT_EQ(result.error().kind, c.kind) << c.connect_limit.count();
    EXPECT_EQ(result.error().text, c.text);
  }
}

// The keep-alive settings of this process's socket connected to
// 127.0.0.1:port (the client's end of an exchange), as one line.
std::string keep_alive_of_client_socket(std::uint16_t port) {
  // The test's server runs in this same process, so both ends of the connection are listed here.
  // Only the client's end has the server's port as its peer; the accepted end has the client's own
  // port there and is passed over.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // getpeername fails on files, pipes and listening sockets, which skips them. The port is in
    // network byte order, hence ntohs before comparing.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
      continue;
    auto option = [fd](int level, int name) {
      // A failed getsockopt leaves -1, which then shows in the line and cannot be mistaken for an
      // option that is off.
      int value = -1;
      socklen_t size = sizeof value;
      ::getsockopt(fd, level, name, &value, &size);
      return std::to_string(value);
    };
    std::string line = "keepalive=" + option(SOL_SOCKET, SO_KEEPALIVE);
    // The kernel has defaults for these timings even while keep-alive is off, so they are read
    // only when it is on. That way the line for the off case does not depend on the machine's
    // settings.
    if (line == "keepalive=1") {
      line += " idle=" + option(IPPROTO_TCP, TCP_KEEPIDLE) +
              " interval=" + option(IPPROTO_TCP, TCP_KEEPINTVL) +
              " probes=" + option(IPPROTO_TCP, TCP_KEEPCNT);
    }
    return line + " user_timeout_ms=" + option(IPPROTO_TCP, TCP_USER_TIMEOUT);
  }
  return "no socket connected to the port";
}

TEST(HttpLimits, KeepAliveIsOnTheExchangesSocketOnlyWhenAsked) {
  // The user timeout expected is the whole time of silence allowed: 30 s idle plus 3 probes 10 s
  // apart is 60 s, or 60000 ms. Without keep-alive it stays 0, the system's default.
  const std::pair<std::optional<http::KeepAlive>, std::string> cases[] = {
      {http::KeepAlive{30s, 10s, 3},
       "keepalive=1 idle=30 interval=10 probes=3 user_timeout_ms=60000"},
      {std::nullopt, "keepalive=0 user_timeout_ms=0"},
  };
  for (const auto& [keep_alive, expected] : cases) {
    HeldServer server;
    http::Options options;
    options.keep_alive = keep_alive;
    auto pending = start_send(get(server.url("/")), options);
    // The order matters: once the request has arrived the client's socket is connected and its
    // options can be read, and the answer is held back until then because it ends the exchange and
    // may close the socket.
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(keep_alive_of_client_socket(server.port()), expected);
    server.answer_all("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    auto result = wait_result(pending);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->status, 204);
  }
}

TEST(HttpLimits, WithoutALimitTheExchangeWaitsForTheAnswer) {
  HeldServer server;
  auto pending = start_send(get(server.url("/")));
  ASSERT_TRUE(server.wait_for_requests(1));
  // Still pending after 200 ms with default options shows that no short limit applies by itself.
  // The same exchange then has to complete normally once the answer is sent.
  EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
  server.answer_all("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlater");
  auto result = wait_result(pending);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->body, "later");
}

// A body sent in pieces with pauses between them.
void serve_slowly(HttpServer& server, int pieces, std::chrono::milliseconds pause) {
  // pieces and pause are captured by value because the handler runs after this function has
  // returned.
  server.handle().Get("/slow", [pieces, pause](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "text/plain", [pieces, pause](std::size_t offset, httplib::DataSink& sink) {
          // The offset counts the body bytes already sent, so it tells which piece is next. With
          // 12 pieces the body ends when the offset reaches 12288.
          if (offset >= static_cast<std::size_t>(pieces) * 1024) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(pause);
          // Each piece is filled with a letter of its own, going back to 'a' after 26 pieces, so a
          // lost or reordered piece shows in the body. At offset 11264 the index is 11 and the
          // letter is 'l'.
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
  // Looks at the start of the twelfth and last piece; the size alone would not show that the
  // pieces came in order.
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
  // Once the head has arrived, a limit that passes no longer turns the result into an error. The
  // response keeps its status and the timeout is reported in body_error, so callers have to check
  // both.
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 200);
  ASSERT_TRUE(result->body_error);
  EXPECT_EQ(result->body_error->kind, ErrorKind::TimedOut);
}

TEST(HttpLimits, BodyAboveTheLimitFails) {
  HttpServer server;
  // The size asked for is part of the path. This route declares it in Content-Length, while the
  // chunked one below declares nothing, so there the client can only find the excess by counting
  // what arrives.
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
          // For 65537 bytes this gives 16 pieces of 4096 and a last one of a single byte, so the
          // limit is passed only at the very end.
          std::string piece(std::min<std::size_t>(4096, size - offset), 'x');
          return sink.write(piece.data(), piece.size());
        });
  });
  server.start();
  struct Case {
    std::string path;
    bool fits;
  };
  // The limit is inclusive: 65536 bytes fit exactly and one more fails, on both routes. An empty
  // body is a success too.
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
      // The expected size is read back from the last part of the path, so a new case needs no
      // separate number.
      EXPECT_EQ(result->body.size(), std::stoul(c.path.substr(c.path.rfind('/') + 1)));
    } else {
      ASSERT_TRUE(result->body_error) << c.path;
      EXPECT_EQ(result->body_error->kind, ErrorKind::BodyTooLarge) << c.path;
      // How much of a refused body is kept is left open, as it depends on when the excess was
      // noticed, but it must not exceed the limit.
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
  // Even the three bytes that were sent are not handed on, since the header alone decided the
  // refusal.
  EXPECT_EQ(result->body, "");
}

TEST(HttpLimits, BodyCutShortIsABodyErrorAfterTheStatus) {
  HeldServer server;
  // Five of the 100 declared bytes arrive. The 401 must survive this, so that a caller can still
  // tell a refused login from a failed connection.
  server.answer_all("HTTP/1.1 401 Unauthorized\r\nContent-Length: 100\r\n\r\nshort");
  auto result = send_now(get(server.url("/")));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 401);
  ASSERT_TRUE(result->body_error);
  EXPECT_EQ(result->body_error->kind, ErrorKind::Body);
}

TEST(HttpLimits, ResponseHeadCutShortIsASendingError) {
  // The server closes before the blank line that ends the head; libcurl
  // itself reports such an exchange as done.
  const std::string heads[] = {
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n",
      "HTTP/1.1 200 OK\r\n",
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 10\r\n",
  };
  // Every case has a status line that can be read, yet it must not come out as a response: without
  // the blank line the head is incomplete. Each head gets a new server and thus its own URL, which
  // the error text must repeat.
  for (const std::string& head : heads) {
    HeldServer server;
    server.answer_all(head);
    std::string url = server.url("/v1/chat/completions");
    auto result = send_now(get(url));
    ASSERT_FALSE(result) << head << ": status " << result->status;
    EXPECT_EQ(result.error().kind, ErrorKind::Send) << head;
    EXPECT_EQ(result.error().text, "error sending request for url (" + url + ")") << head;
  }
}

TEST(HttpLimits, OversizedResponseHeadIsASendingError) {
  HeldServer server;
  std::string head = "HTTP/1.1 200 OK\r\n";
  // Each header is only about 1 KB, but 400 of them make more than 400,000 bytes, so it is the sum
  // that is refused and not a single long line.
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
  // The pointer is passed as a parameter and not captured: a coroutine's parameters are copied
  // into its frame, while captures live in the lambda object, which is gone after this statement.
  // The promise is set only after run_blocking has come back, which proves that the pool had a
  // thread free.
  spawn_detached([](std::promise<void>* p) -> asio::awaitable<void> {
    co_await run_blocking([] { std::this_thread::sleep_for(1ms); });
    p->set_value();
  }(&blocking_done));
  // This one goes straight to the runtime's executor, so a runtime with all its threads held is
  // noticed apart from a full blocking pool.
  asio::post(Runtime::get().executor(), [&] { task_done.set_value(); });
  return blocking.wait_for(10s) == std::future_status::ready &&
         task.wait_for(10s) == std::future_status::ready;
}

TEST(HttpLimits, AHundredWaitingExchangesHoldNoThread) {
  HeldServer held;
  std::vector<Task<HttpResult>> pending;
  for (int i = 0; i < 100; ++i)
    pending.push_back(start_send(get(held.url(std::string("/").append(std::to_string(i))))));
  // All the requests must have arrived before anything is probed; otherwise some exchanges might
  // not be waiting yet and the check would prove less.
  ASSERT_TRUE(held.wait_for_requests(100));

  EXPECT_TRUE(runtime_and_blocking_pool_answer());
  HttpServer other;
  other.handle().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("prompt", "text/plain");
  });
  other.start();
  // A new exchange has to run to its end while the hundred are still open, so they must not use up
  // what the client needs for others either.
  auto quick = send_now(get(other.url("/")));
  ASSERT_TRUE(quick) << quick.error().text;
  EXPECT_EQ(quick->body, "prompt");
  // A wait of zero only asks for the state. That none has finished confirms that the probes above
  // ran while all hundred were waiting.
  for (auto& p : pending) EXPECT_EQ(p.wait_for(0ms), std::future_status::timeout);

  // Releases the whole hundred at once; each must then finish with the complete four-byte body.
  held.answer_all("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone");
  for (auto& p : pending) {
    auto result = wait_result(p);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->body, "done");
  }
}

}  // namespace
}  // namespace quarnel::test
