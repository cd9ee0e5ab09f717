// The client against real servers on 127.0.0.1: what a server receives, what
// comes back, and every request refused before a connection is made.
#include <gtest/gtest.h>

#include <mutex>

#include "http/http_client.h"
#include "http_test_util.h"
#include "support/loopback_http.h"

namespace quarnel::test {
namespace {

using http::ErrorKind;

// What the server saw of one request.
struct Seen {
  // Handlers run on the server's threads while the test reads from its own, so recording and
  // header lookup take the lock.
  std::mutex mutex;
  std::string method, path, body;
  httplib::Headers headers;
  int count = 0;

  // Each request replaces the one before, so the fields describe the latest; only the count adds
  // up.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    method = req.method;
    path = req.path;
    body = req.body;
    headers = req.headers;
    ++count;
  }
  std::string header(const std::string& name) {
    std::lock_guard lock(mutex);
    auto it = headers.find(name);
    return it == headers.end() ? "<none>" : it->second;
  }
};

TEST(HttpClient, PostSendsTheHeadersAndTheBodyAsGiven) {
  HttpServer server;
  Seen seen;
  server.handle().Post("/v1/chat/completions",
                       [&](const httplib::Request& req, httplib::Response& res) {
                         seen.record(req);
                         res.set_header("X-Answer", "yes");
                         res.set_content("{\"ok\":true}", "application/json");
                       });
  server.start();

  http::Request request;
  request.method = "POST";
  request.url = server.url("/v1/chat/completions");
  request.headers = {{"Authorization", "Bearer "}, {"Content-Type", "application/json"}};
  request.body = std::string(3000, 'x') + "{\"a\":\"\xc3\xa9\"}";
  auto result = send_now(request);

  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "{\"ok\":true}");
  // Looked up in another case than the server sent it, since header names are not case-sensitive.
  EXPECT_EQ(result->header("x-answer").value_or("<none>"), "yes");
  // Checked apart from the result itself: a result with a status can still carry an error about
  // its body.
  EXPECT_FALSE(result->body_error);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/v1/chat/completions");
  EXPECT_EQ(seen.body, request.body);
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // Nothing of the client's own: no user agent, no wait for "100 Continue".
  EXPECT_EQ(seen.header("User-Agent"), "<none>");
  EXPECT_EQ(seen.header("Expect"), "<none>");
}

TEST(HttpClient, HeaderValuesGoOutByteForByte) {
  // This test looks at the raw request text, because a parsing server may trim the space at the
  // end of a header value.
  HeldServer server;
  server.answer_all("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  http::Request request;
  request.method = "POST";
  request.url = server.url("/x");
  request.headers = {{"Authorization", "Bearer "}, {"X-Tab", "a\tb"}};
  request.body = "{}";
  auto result = send_now(request);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 204);
  auto seen = server.requests();
  // Must hold before seen[0] is used; it also shows that the request was sent exactly once.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].substr(0, 16), "POST /x HTTP/1.1");
  // The line breaks on both sides pin the whole header line, so a dropped trailing space or an
  // added character would fail the search.
  EXPECT_NE(seen[0].find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("\r\nX-Tab: a\tb\r\n"), std::string::npos) << seen[0];
}

TEST(HttpClient, ConditionalGetReadsStatusAndHeadersOfNotModified) {
  HttpServer server;
  Seen seen;
  server.handle().Get("/manifest.json", [&](const httplib::Request& req, httplib::Response& res) {
    seen.record(req);
    res.status = 304;
    res.set_header("ETag", "\"v1\"");
  });
  server.start();

  http::Request request = get(server.url("/manifest.json"));
  // A user agent given by the caller goes out unchanged, while the POST test above shows that none
  // is sent otherwise.
  request.headers = {{"User-Agent", "Quarnel-Shell/0.1.36"}, {"If-None-Match", "\"v1\""}};
  auto result = send_now(request);

  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 304);
  EXPECT_EQ(result->header("ETag").value_or("<none>"), "\"v1\"");
  // A 304 carries no body, and that must count as an empty body rather than as a failed one.
  EXPECT_EQ(result->body, "");
  EXPECT_FALSE(result->body_error);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.header("User-Agent"), "Quarnel-Shell/0.1.36");
  EXPECT_EQ(seen.header("If-None-Match"), "\"v1\"");
}

TEST(HttpClient, EveryStatusComesBackWithItsBody) {
  HttpServer server;
  // The path chooses the status: "/status/404" answers 404 with "body of 404", so a mixed-up
  // answer would show in the body too.
  server.handle().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_content("body of " + std::string(req.matches[1]), "text/plain");
  });
  server.start();
  // Redirect, client error and server error statuses are results like 200. An error is kept for
  // requests that got no answer, so callers have to look at the status themselves.
  for (int status : {200, 201, 299, 300, 401, 404, 500, 503}) {
    auto result = send_now(get(server.url("/status/" + std::to_string(status))));
    ASSERT_TRUE(result) << status << ": " << result.error().text;
    EXPECT_EQ(result->status, status);
    EXPECT_EQ(result->body, "body of " + std::to_string(status));
  }
}

TEST(HttpClient, OnlyTheFinalResponseHeadCounts) {
  HeldServer server;
  // Two heads in one answer: the interim 100 has no body, and the final one announces the 2 bytes
  // of "ok". The header of the first must not appear among those of the result.
  server.answer_all(
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
      "HTTP/1.1 200 OK\r\nX-Final: 2\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  auto result = send_now(get(server.url("/")));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "ok");
  EXPECT_EQ(result->header("X-Final").value_or("<none>"), "2");
  EXPECT_FALSE(result->header("X-Interim"));
}

TEST(HttpClient, UnusableUrlsAreRefusedBeforeAnyConnection) {
  HeldServer server;
  // The address of a listening server, so that a client which did connect for one of these URLs
  // would be counted.
  std::string hp = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string url;
    bool https_only;
  };
  // The cases cover a missing scheme or host, other schemes, and a space, a line break or a zero
  // byte in the path. The zero byte needs the explicit length 2 to get into the string. The last
  // URL is well formed and is refused only because https_only is set.
  const Case cases[] = {
      {"", false},
      {"/chat/completions", false},
      {hp + "/x", false},
      {"ftp://" + hp + "/x", false},
      {"file:///etc/hostname", false},
      {"mailto:someone@" + hp, false},
      {"http://", false},
      {"http://:80/x", false},
      {"http://" + hp + "/a b", false},
      {"http://" + hp + "/a\nb", false},
      {std::string("http://") + hp + std::string("/\0", 2), false},
      {"http://" + hp + "/x", true},
  };
  for (const Case& c : cases) {
    http::Options options;
    options.https_only = c.https_only;
    auto result = send_now(get(c.url), options);
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().kind, ErrorKind::Builder) << c.url;
    EXPECT_EQ(result.error().text, "builder error") << c.url;
  }
  // Checked after all cases, so one connection from any of them fails the test.
  EXPECT_EQ(server.accepted_before_probe(), 0);
}

TEST(HttpClient, HeaderValuesWithControlCharactersAreRefusedBeforeAnyConnection) {
  HeldServer server;
  struct Case {
    const char* name;
    std::string value;
  };
  // The values take 0x01 and 0x1f, both ends of the control range above zero, as well as 0x7f,
  // line breaks and a zero byte, kept by the length 10 (7 + 1 + 1 + 1). The last three rows have
  // an ordinary value and a bad name: one with a space, an empty one and one with a colon.
  const Case cases[] = {
      {"Authorization", "Bearer a\nb"},
      {"Authorization", "Bearer a\rb"},
      {"Authorization", std::string("Bearer a\0b", 10)},
      {"Authorization", "Bearer \x01"},
      {"Authorization", "Bearer \x1f"},
      {"Authorization", "Bearer \x7f"},
      {"Bad Name", "x"},
      {"", "x"},
      {"X:Y", "x"},
  };
  for (const Case& c : cases) {
    http::Request request = get(server.url("/"));
    request.headers = {{c.name, c.value}};
    auto result = send_now(request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text, "builder error") << c.name;
  }
  // The method is checked like the headers: a space inside it would split the request line in the
  // wrong place.
  http::Request bad_method = get(server.url("/"));
  bad_method.method = "GE T";
  auto result = send_now(bad_method);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "builder error");
  EXPECT_EQ(server.accepted_before_probe(), 0);
}

TEST(HttpClient, TabsAndNonAsciiBytesInHeaderValuesAreSent) {
  HttpServer server;
  Seen seen;
  server.handle().Get("/",
                      [&](const httplib::Request& req, httplib::Response&) { seen.record(req); });
  server.start();
  http::Request request = get(server.url("/"));
  // The tab is the control character that header values may hold, and bytes above 0x7f pass
  // through as they are, here the two UTF-8 bytes of "é".
  request.headers = {{"X-Tab", "a\tb"}, {"X-Utf8", "caf\xc3\xa9"}, {"X-Empty", ""}};
  auto result = send_now(request);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(seen.header("X-Tab"), "a\tb");
  EXPECT_EQ(seen.header("X-Utf8"), "caf\xc3\xa9");
}

TEST(HttpClient, RefusedConnectionIsASendingErrorNamingTheUrl) {
  std::uint16_t port = free_port();
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Pairs the URL given with the one shown in the error. The shown form is normalised: an empty
  // path becomes "/" and the scheme is written in lower case.
  const std::pair<std::string, std::string> cases[] = {
      {base + "/chat/completions", base + "/chat/completions"},
      {base, base + "/"},
      {"HTTP://127.0.0.1:" + std::to_string(port) + "/x", base + "/x"},
  };
  for (const auto& [url, shown] : cases) {
    auto result = send_now(get(url));
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().kind, ErrorKind::Send);
    EXPECT_EQ(result.error().text, "error sending request for url (" + shown + ")");
  }
}

class HttpsClient : public ::testing::Test {
 protected:
  // The CA is made once and shared by the tests of this suite, which only read it. It is created
  // here and deleted after the last of them.
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }
  static TestCa* ca_;
};
TestCa* HttpsClient::ca_ = nullptr;

TEST_F(HttpsClient, ServerOfATrustedCaAnswers) {
  HttpServer server(*ca_);
  server.handle().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  server.start();
  http::Options options;
  // Names the test CA for this request; the next test leaves it out and expects the same kind of
  // server to be rejected.
  options.ca_file = ca_->ca_file().string();
  options.https_only = true;
  // Reached by name and by IP address, so the server's certificate has to be valid for both.
  for (const std::string& url : {server.localhost_url("/"), server.url("/")}) {
    auto result = send_now(get(url), options);
    ASSERT_TRUE(result) << url << ": " << result.error().text;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "secure");
  }
}

TEST_F(HttpsClient, ServerOfAnUntrustedCaIsASendingError) {
  HttpServer server(*ca_);
  // Atomic because the handler would raise it on a server thread.
  std::atomic<int> served{0};
  server.handle().Get("/", [&](const httplib::Request&, httplib::Response&) { ++served; });
  server.start();
  std::string url = server.localhost_url("/");
  auto result = send_now(get(url));  // the system's trust store only
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Send);
  EXPECT_EQ(result.error().text, "error sending request for url (" + url + ")");
  // The failure comes during the TLS handshake, before any request is sent, so the handler must
  // not have run.
  EXPECT_EQ(served.load(), 0);
}

TEST_F(HttpsClient, PlainHttpToATlsServerIsASendingError) {
  HttpServer server(*ca_);
  server.start();
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  http::Options options;
  // Bounds the test in case the TLS server keeps waiting for a handshake that the plain request
  // never starts.
  options.total_limit = std::chrono::seconds(10);
  auto result = send_now(get(url), options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "error sending request for url (" + url + ")");
}

}  // namespace
}  // namespace quarnel::test
