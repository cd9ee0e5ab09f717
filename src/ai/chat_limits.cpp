#include "ai/chat_limits.h"

// The normal build has fixed limits; only the WebDriver variant's build sets
// these (src/ai/CMakeLists.txt).
#ifndef QUARNEL_AI_CONNECT_LIMIT_MS
#define QUARNEL_AI_CONNECT_LIMIT_MS 15000
#endif
#ifndef QUARNEL_AI_REQUEST_LIMIT_MS
#define QUARNEL_AI_REQUEST_LIMIT_MS 600000
#endif

namespace quarnel {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kConnectLimit{QUARNEL_AI_CONNECT_LIMIT_MS};
constexpr milliseconds kRequestLimit{QUARNEL_AI_REQUEST_LIMIT_MS};
constexpr http::KeepAlive kKeepAlive{seconds(30), seconds(10), 3};

// Whole seconds as "600 s", anything else as "1500 ms".
std::string duration_text(milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Whole MiB as "16 MiB", anything else in bytes.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

http::Options chat_request_options() {
  http::Options options;
  options.connect_limit = kConnectLimit;
  options.total_limit = kRequestLimit;
  options.keep_alive = kKeepAlive;
  options.max_body_bytes = kMaxAnswerBytes;
  return options;
}

std::string request_limit_text(milliseconds limit) {
  return "no answer within the request's time limit of " + duration_text(limit);
}

std::string answer_size_text(std::size_t max_bytes) {
  return "the answer is larger than the limit of " + size_text(max_bytes);
}

}  // namespace quarnel
