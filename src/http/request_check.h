// What can be refused before any connection: an unusable URL, method or
// header. Each failure is the "builder error" of the client.
#pragma once

#include <string>
#include <string_view>

#include "http/http_client.h"

namespace quarnel::http {

// The error of a request that cannot be built.
Error builder_error();

// An HTTP token (a method or a header name): one or more of the characters
// that RFC 9110 allows in a token.
bool is_token(std::string_view text);

// A header value that can be sent: no control character except tab.
bool is_header_value(std::string_view text);

// The URL as curl will use it (scheme and host normalised, "/" for an empty
// path) when it is absolute, has a host and an http or https scheme (https
// only, when asked); otherwise the builder error.
Result<std::string, Error> check_url(std::string_view url, bool https_only);

// check_url, then the method and every header.
Result<std::string, Error> check_request(const Request& request, const Options& options);

}  // namespace quarnel::http
