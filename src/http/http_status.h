// Status codes as text: the three-digit number, a blank and the standard
// reason phrase of that number (the phrase the server sent is not used).
#pragma once

#include <string>
#include <string_view>

namespace quarnel::http {

// The standard reason phrase of a status, or "<unknown status code>".
std::string_view reason_phrase(int status);

// "401 Unauthorized", "299 <unknown status code>".
std::string status_text(int status);

// 200 to 299.
bool is_success(int status);

}  // namespace quarnel::http
