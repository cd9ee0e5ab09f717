#include "lib/invoke.h"

#include "lib/unicode_text.h"

namespace quarnel {

namespace {

// Error texts can carry a peer's bytes (an SFTP server's status message, a
// remote path). Like results, which the JSON writer makes valid UTF-8, they
// reach the page as valid UTF-8: each ill-formed part becomes U+FFFD, and so
// does a NUL, which would cut the text short on its way through the bridge.
std::string page_error_text(std::string text) {
  if (!is_valid_utf8(text)) text = utf8_lossy(text);
  if (text.find('\0') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (fn_) fn_(fail(std::string("command ended without an answer")));
    fn_ = std::move(other.fn_);
    other.fn_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (fn_) fn_(fail(std::string("command ended without an answer")));
}

void Responder::respond(CommandResult result) {
  if (!fn_) return;
  Fn fn = std::move(fn_);
  fn_ = nullptr;
  if (!result) result = fail(page_error_text(std::move(result).error()));
  fn(std::move(result));
}

std::string to_json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string string_to_json_response(const std::string& text) { return to_json_text(json(text)); }

}  // namespace quarnel
