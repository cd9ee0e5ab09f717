// The program's one HTTP client, over libcurl. It knows nothing of commands,
// files or JSON: it sends one request and hands back the whole response.
//
// An exchange is one request and its whole response on curl handles made for
// it alone: nothing (connection, DNS answer, cookie) is reused between
// exchanges. Waiting holds no thread: curl's multi interface is driven by the
// async runtime's reactor (socket readiness and one timer, on a strand of the
// exchange's own), so a server that never answers, or many slow ones at once,
// cost only memory; the runtime's workers and its blocking pool stay free.
//
// How to use it:
//
//   http::Request request;
//   request.method = "POST";                   // or "GET" (the default)
//   request.url = url;                         // absolute http or https URL
//   request.headers = {{"Authorization", "Bearer " + key},
//                      {"Content-Type", "application/json"}};
//   request.body = body_text;
//   http::Options options;                     // all optional, see below
//   auto response = co_await http::send(std::move(request), std::move(options));
//
// Pass both by name (std::move of a variable), never as a temporary
// written inside the co_await (GCC 12: see the root CMakeLists.txt).
//
// Options:
//   https_only      refuse any other scheme ("builder error", no connection)
//   total_limit     one limit for the whole exchange: connecting, TLS,
//                   sending, waiting and reading the body
//   connect_limit   a limit on connecting alone (DNS, TCP and TLS); when it
//                   passes the exchange fails as a connection that failed
//   keep_alive      TCP keep-alive on the exchange's socket: the first probe
//                   after `idle` without traffic, then one per `interval`;
//                   after `probes` unanswered ones the connection is dropped.
//                   Unacknowledged data sent meets the same bound
//                   (TCP_USER_TIMEOUT of idle + probes x interval), so a
//                   peer that vanished is noticed while sending too.
//   max_body_bytes  a longer body fails; a declared Content-Length above it
//                   fails before the body is read
//   ca_file         for tests only: trust the certificates of this PEM file
//                   instead of the system's trust store
// With no options the exchange has no time limit, no keep-alive and no body
// limit of its own; certificates are always verified (peer and host name).
//
// The AI chat request sends a POST with a bearer key to any http or https URL
// with a total_limit, a connect_limit and keep_alive (ai/chat_limits.h).
// The update check sends a GET with https_only, a
// total_limit of 8 s, max_body_bytes 65,536, a User-Agent and an
// If-None-Match header, and reads the status (304), header("ETag") and body.
//
// Failures, as Error values whose text the page may show:
//   "builder error"  the URL is not absolute, has no host or a scheme other
//                    than http/https (https only, when asked), or a header
//                    name or value cannot be sent (a value holding a control
//                    character other than tab); checked before any connection
//   "error sending request for url (<URL>)"  connecting, DNS, TLS, sending,
//                    connect_limit passing, or a response head that cannot
//                    be read (also one the server cut short, which libcurl
//                    itself counts as done)
//   kind TimedOut    total_limit passed before the whole response head arrived
// Once the status and headers have arrived, the exchange answers a Response;
// a failure while reading the body (connection lost, total_limit, body
// limit) is then its body_error, so a caller can still use the status.
//
// Secrets: header values never appear in an error text, curl's verbose output
// stays off, and the header values (the exchange's and curl's copies) are
// wiped when the exchange ends. Redirects are not followed; no proxy or encoding is set.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace quarnel::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent when not empty or when the method is POST
};

struct KeepAlive {
  std::chrono::seconds idle;
  std::chrono::seconds interval;
  int probes;
};

struct Options {
  bool https_only = false;
  std::optional<std::chrono::milliseconds> total_limit;
  std::optional<std::chrono::milliseconds> connect_limit;
  std::optional<KeepAlive> keep_alive;
  std::optional<std::size_t> max_body_bytes;
  std::string ca_file;
};

enum class ErrorKind {
  Builder,       // unusable request, refused before any connection
  Send,          // connecting, DNS, TLS, sending, reading the response head
  TimedOut,      // total_limit passed
  Body,          // reading the body failed after the status arrived
  BodyTooLarge,  // the body (or its declared length) is above max_body_bytes
};

struct Error {
  ErrorKind kind;
  std::string text;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final response, in arrival order
  std::string body;
  std::optional<Error> body_error;  // the body could not be read whole

  // The first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const;
  // The body as UTF-8 text: each invalid sequence (a maximal ill-formed
  // part) becomes U+FFFD.
  std::string body_text() const;
};

// Sends the request and waits for the whole response. Never throws.
asio::awaitable<Result<Response, Error>> send(Request request, Options options);

}  // namespace quarnel::http
