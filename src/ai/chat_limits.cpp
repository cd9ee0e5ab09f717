#include "ai/chat_limits.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace quarnel {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kConnectLimit{15000};
constexpr milliseconds kRequestLimit{600000};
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

// The normal build's limits are fixed. The WebDriver variant alone takes
// shorter ones from the environment it was started with, in milliseconds
// (src/ai/CMakeLists.txt), so one end-to-end test can see a limit pass within
// seconds while another, in the same build, holds calls for minutes.
milliseconds limit(const char* variable, milliseconds normal) {
#ifdef QUARNEL_AI_LIMITS_FROM_ENVIRONMENT
  const char* text = std::getenv(variable);
  long long value = 0;
  if (text != nullptr) {
    const char* end = text + std::strlen(text);
    auto [at, error] = std::from_chars(text, end, value);
    if (error == std::errc() && at == end && value > 0) return milliseconds(value);
  }
#else
  (void)variable;
#endif
  return normal;
}

}  // namespace

http::Options chat_request_options() {
  http::Options options;
  options.connect_limit = limit("QUARNEL_AI_CONNECT_LIMIT_MS", kConnectLimit);
  options.total_limit = limit("QUARNEL_AI_REQUEST_LIMIT_MS", kRequestLimit);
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
