#include "lib/invoke.h"

namespace quarnel {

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
  fn(std::move(result));
}

std::string to_json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string string_to_json_response(const std::string& text) { return to_json_text(json(text)); }

}  // namespace quarnel
