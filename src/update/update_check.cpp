/*
 * Runs one update check from the stored state to the answer's JSON text. It works on two copies of
 * the state, one as loaded and one being changed, and the difference between them decides which
 * fields go back to the file. The ping has to run before the store, because its results land in
 * the changed copy. A failed manifest request ends the check with nothing stored.
 */
#include "update/update_check.h"

#include "http/http_client.h"
#include "update/manifest.h"
#include "update/update_ping.h"
#include "update/update_state.h"
#include "update/utc_time.h"

namespace quarnel {

namespace {

constexpr std::int64_t kThrottleSeconds = 86400;

// A manifest request that succeeded: with a body (2xx) or without (304).
struct ManifestAnswer {
  // False, the default, stands for 304: the cached manifest still holds.
  bool has_body = false;
  std::string body;
  std::string etag;
};

// A stored time that does not parse, such as the empty text before a first check, does not
// throttle. With 86399 seconds elapsed the check is held back; with 86400 it runs.
bool throttled(const UpdateState& state, std::int64_t now) {
  auto last = parse_utc_text(state.last_successful_check_utc);
  if (!last) return false;
  // A clock set back behind the stored time counts as nothing elapsed.
  const std::int64_t elapsed = now > *last ? now - *last : 0;
  return elapsed < kThrottleSeconds;
}

// Visible ASCII and tab only; anything else is no tag.
bool is_usable_etag(std::string_view tag) {
  for (char c : tag) {
    // Where char is signed, bytes from 0x80 up are negative and fall below 0x20; where it is
    // unsigned they exceed 0x7e. Either way they are refused.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::string usable_etag(const http::Response& response) {
  auto tag = response.header("ETag");
  if (!tag || !is_usable_etag(*tag)) return {};
  return std::string(*tag);
}

asio::awaitable<std::optional<ManifestAnswer>> request_manifest(const UpdateState& state,
                                                                const UpdateServer& server) {
  http::Request request;
  request.url = update_url(server, "/tools/quarnel-shell/manifest.json");
  if (!is_allowed_endpoint(request.url, server.host)) co_return std::nullopt;
  request.headers = {{"User-Agent", std::string(kUpdateUserAgent)}};
  // A stored tag that no answer could have given (a hand edit, a damaged
  // file) is sent as if absent: as a header value it would fail this check
  // and, since a failed check stores nothing, every later one.
  if (!state.etag.empty() && is_usable_etag(state.etag))
    request.headers.push_back({"If-None-Match", state.etag});
  http::Options options;
  options.https_only = true;
  options.total_limit = kUpdateRequestLimit;
  options.max_body_bytes = kMaxManifestBytes;
  options.ca_file = server.ca_file;
  auto response = co_await http::send(std::move(request), std::move(options));
  if (!response) co_return std::nullopt;
  // Must come before the range test below, which would turn 304 into a failure.
  if (response->status == 304) co_return ManifestAnswer{};
  // A body error spoils even a 2xx answer, so such a body does not replace the cached manifest.
  if (response->status < 200 || response->status > 299 || response->body_error)
    co_return std::nullopt;
  co_return ManifestAnswer{true, response->body_text(), usable_etag(*response)};
}

std::string update_info_json(const std::optional<UpdateManifest>& offer) {
  if (!offer) return R"({"kind":"latest"})";
  return "{\"kind\":\"update\",\"latestVersion\":" + to_json_text(json(offer->latest_version)) +
         ",\"releaseDate\":" + to_json_text(json(offer->release_date)) +
         ",\"notesZh\":" + to_json_text(json(offer->notes_zh)) +
         ",\"notesEn\":" + to_json_text(json(offer->notes_en)) + "}";
}

// Stores the check's own fields that it changed, on the file as it is now:
// whatever another operation stored meanwhile stays.
void store_check_fields(const UpdateState& loaded, const UpdateState& changed) {
  change_update_state([&loaded, &changed](UpdateState& now) {
    // Copied without a comparison: every check that gets this far has set it.
    now.last_successful_check_utc = changed.last_successful_check_utc;
    if (changed.etag != loaded.etag) now.etag = changed.etag;
    if (changed.cached_manifest != loaded.cached_manifest)
      now.cached_manifest = changed.cached_manifest;
    if (changed.telemetry_last_sent_utc_date != loaded.telemetry_last_sent_utc_date)
      now.telemetry_last_sent_utc_date = changed.telemetry_last_sent_utc_date;
    if (changed.telemetry_daily_token != loaded.telemetry_daily_token)
      now.telemetry_daily_token = changed.telemetry_daily_token;
    if (changed.telemetry_token_utc_date != loaded.telemetry_token_utc_date)
      now.telemetry_token_utc_date = changed.telemetry_token_utc_date;
  });
}

}  // namespace

asio::awaitable<std::string> run_update_check(bool manual, std::string ui_language,
                                              UpdateCheckSettings settings) {
  const UpdateState loaded = load_update_state();
  if (!manual && throttled(loaded, settings.clock())) co_return R"({"kind":"throttled"})";
  auto answer = co_await request_manifest(loaded, settings.server);
  // Returns before the check time is touched, so a failure does not throttle the next automatic
  // check. Only a manual check reports it.
  if (!answer) co_return manual ? R"({"kind":"failed"})" : R"({"kind":"latest"})";
  UpdateState state = loaded;
  state.last_successful_check_utc = utc_text_from_seconds(settings.clock());
  if (answer->has_body) {
    if (!answer->etag.empty()) state.etag = answer->etag;
    state.cached_manifest = answer->body;
  }
  std::optional<UpdateManifest> offer;
  // Parses the cached text rather than the answer's body, so a 304 can still give an offer. After
  // a 2xx the cache already holds the new body.
  if (auto manifest = parse_manifest(state.cached_manifest))
    offer = newer_release(*manifest, loaded.ignored_version);
  co_await run_daily_ping(state, std::move(ui_language), settings);
  store_check_fields(loaded, state);
  co_return update_info_json(offer);
}

}  // namespace quarnel
