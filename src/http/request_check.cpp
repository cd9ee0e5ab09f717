/*
 * Decides whether a request can be sent, without touching the network. check_request lets curl's
 * own parser judge the URL, then tests the method and headers, and returns the URL as curl writes
 * it. Each refusal gives the same builder error, which does not tell which test failed.
 */
#include "http/request_check.h"

#include <curl/curl.h>

#include <memory>

namespace quarnel::http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a string that curl allocated, which has to go back through curl_free; null is fine there.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// One part of a parsed URL, or none when the URL lacks it.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  CurlText out;
  if (curl_url_get(url, part, &out.text, 0) != CURLUE_OK || out.text == nullptr) return {};
  return std::string(out.text);
}

}  // namespace

Error builder_error() { return {ErrorKind::Builder, "builder error"}; }

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_header_value(std::string_view text) {
  // The bytes must be unsigned: as negative chars, those from 0x80 up would count as below 0x20
  // and UTF-8 text would be refused. CR and LF are refused, so a value cannot start another header
  // line. An empty value passes.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

Result<std::string, Error> check_url(std::string_view text, bool https_only) {
  // curl reads a C string and would stop at the first NUL, judging only the part before it.
  if (text.find('\0') != std::string_view::npos) return fail(builder_error());
  UrlHandle url(curl_url());
  if (!url) return fail(builder_error());
  std::string owned(text);
  // With flags 0 curl guesses no scheme, so "example.com/x" fails here.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) {
    return fail(builder_error());
  }
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  bool allowed = scheme && (*scheme == "https" || (*scheme == "http" && !https_only));
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!allowed || !host || host->empty()) return fail(builder_error());
  auto full = url_part(url.get(), CURLUPART_URL);
  if (!full) return fail(builder_error());
  return std::move(*full);
}

Result<std::string, Error> check_request(const Request& request, const Options& options) {
  auto url = check_url(request.url, options.https_only);
  if (!url) return url;
  if (!is_token(request.method)) return fail(builder_error());
  for (const Header& h : request.headers) {
    if (!is_token(h.name) || !is_header_value(h.value)) return fail(builder_error());
  }
  return url;
}

}  // namespace quarnel::http
