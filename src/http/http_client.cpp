/*
 * Turns one request into one response. send() has the request checked first, so an unusable one
 * returns its error before curl is initialised or an exchange exists. Otherwise it creates an
 * exchange on a new strand, spawns its run() there and suspends until the result has been written
 * into send()'s own frame.
 */
#include "http/http_client.h"

#include <curl/curl.h>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>

#include "http/curl_exchange.h"
#include "http/request_check.h"
#include "lib/runtime.h"
#include "lib/unicode_text.h"

namespace quarnel::http {

namespace {

bool same_ascii_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z change ('A' is 65, 65 + 32 is 'a'), so the result does not depend on the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs the exchange on its strand; the result goes into the caller's frame
// (co_spawn needs a default-constructible result, which Result is not).
asio::awaitable<void> run_exchange(std::shared_ptr<detail::Exchange> exchange,
                                   std::optional<Result<Response, Error>>* out) {
  out->emplace(co_await exchange->run());
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  // With duplicate names the first in arrival order wins. The view points into this response and
  // must not outlive it.
  for (const Header& h : headers) {
    if (same_ascii_letters(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::string Response::body_text() const { return utf8_lossy(body); }

asio::awaitable<Result<Response, Error>> send(Request request, Options options) {
  auto url = check_request(request, options);
  if (!url) co_return fail(std::move(url).error());
  init_curl_once();
  detail::Strand strand = asio::make_strand(Runtime::get().executor());
  auto exchange = std::make_shared<detail::Exchange>(strand, std::move(request), std::move(options),
                                                     std::move(*url));
  // Empty until run_exchange fills it. The pointer stays valid because this frame is suspended
  // until the spawned coroutine ends.
  std::optional<Result<Response, Error>> out;
  co_await asio::co_spawn(strand, run_exchange(std::move(exchange), &out), asio::use_awaitable);
  co_return std::move(*out);
}

}  // namespace quarnel::http
