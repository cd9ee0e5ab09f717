// UTF-8 and UTF-16 helpers for the profile store, the profile commands, the
// credential store and the HTTP client: validation, lossy decoding,
// conversion and White_Space trimming.
// Pure functions with no platform code, so both credential-store back ends
// share them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// True when the bytes are well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The bytes with each maximal ill-formed part replaced by one U+FFFD (the
// Unicode standard's recommended practice), well-formed text unchanged.
std::string utf8_lossy(std::string_view bytes);

// The text with the characters of the Unicode White_Space property removed
// at both ends. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// UTF-8 to UTF-16 code units; none when the input is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// UTF-16 code units to UTF-8; none when a surrogate is unpaired.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// The number of UTF-16 code units of a valid UTF-8 text (a character outside
// the Basic Multilingual Plane counts two).
std::size_t utf16_length(std::string_view utf8);

}  // namespace quarnel
