// Bytes to UTF-8 text, replacing what is not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quarnel::http {

// The bytes with every maximal ill-formed subsequence replaced by U+FFFD
// (the replacement that the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);

}  // namespace quarnel::http
