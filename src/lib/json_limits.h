// Limits on JSON that comes from outside the program (our files, the page's
// bridge messages, the servers' answers), and the one parser of such JSON
// into values. nlohmann's copies, dumps and comparisons recurse once per
// nesting level, so nesting is bounded before a value is built.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quarnel {

// The deepest nesting of arrays and objects a reader accepts: a value at
// this depth is taken, one level deeper is refused.
inline constexpr int kMaxJsonDepth = 128;

// One JSON value with only white space around it, nested no deeper than
// kMaxJsonDepth (the outermost value is level 0), or none. Past the limit
// every value is dropped as the parser meets it, so a deep text never
// becomes a deep value.
std::optional<nlohmann::json> parse_bounded(std::string_view text);

}  // namespace quarnel
