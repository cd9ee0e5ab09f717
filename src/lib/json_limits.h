// Limits on JSON that comes from outside the program (our files, the page's
// bridge messages). nlohmann's copies, dumps and comparisons recurse once
// per nesting level, so nesting is bounded before a value is built.
#pragma once

namespace quarnel {

// The deepest nesting of arrays and objects a reader accepts: a value at
// this depth is taken, one level deeper is refused.
inline constexpr int kMaxJsonDepth = 128;

}  // namespace quarnel
