/*
 * Parses JSON with nlohmann's parser, watching nesting through its callback and turning both bad
 * syntax and excess depth into none.
 */
#include "lib/json_limits.h"

namespace quarnel {

namespace {

using json = nlohmann::json;

bool opens_container(json::parse_event_t event) {
  return event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
}

}  // namespace

std::optional<json> parse_bounded(std::string_view text) {
  bool too_deep = false;
  json::parser_callback_t keep = [&too_deep](int depth, json::parse_event_t event, json&) {
    if (opens_container(event) && depth > kMaxJsonDepth) too_deep = true;
    // Once set, the flag also rejects later values; the outermost starts at depth 0, so depth 129
    // trips it.
    return !too_deep;
  };
  json value = json::parse(text.begin(), text.end(), keep, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace quarnel
