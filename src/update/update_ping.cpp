/*
 * Posts one small usage event per UTC date, tagged with a random token that is kept for that date.
 * The token and the dates live in the state passed in, and nothing here writes the file, so the
 * caller has to store that state afterwards. That is how a token whose sending failed is used
 * again later the same day.
 */
#include "update/update_ping.h"

#include <algorithm>

#include "http/http_client.h"
#include "lib/invoke.h"
#include "lib/uuid.h"
#include "lib/version.h"
#include "update/utc_time.h"

namespace quarnel {

namespace {

// The family of the system the program runs on.
#ifdef _WIN32
constexpr const char* kOsFamily = "Windows";
#else
constexpr const char* kOsFamily = "Linux";
#endif

// A UUID's text without its hyphens: 36 characters become 32.
std::string compact_token() {
  std::string token = new_uuid_v4();
  token.erase(std::remove(token.begin(), token.end(), '-'), token.end());
  return token;
}

}  // namespace

std::string telemetry_event_json(const std::string& token, const std::string& ui_language) {
  // nlohmann's object keeps its keys sorted; dump() is compact.
  json event = {{"app_version", std::string(kAppVersion)},
                {"daily_token", token},
                {"event", "daily_active"},
                {"os_family", kOsFamily},
                {"os_major", ""},
                {"schema_version", 1},
                {"ui_language", ui_language}};
  return to_json_text(event);
}

asio::awaitable<void> run_daily_ping(UpdateState& state, std::string ui_language,
                                     UpdateCheckSettings settings) {
  // Read once, before the request, so a send that runs past midnight is still marked under the
  // date its token belongs to.
  const std::string today = utc_text_from_seconds(settings.clock()).substr(0, 10);
  if (state.telemetry_last_sent_utc_date == today) co_return;
  // Renewed when the date has changed or no token is held; otherwise a retry repeats the day's
  // token.
  if (state.telemetry_token_utc_date != today || state.telemetry_daily_token.empty()) {
    state.telemetry_daily_token = compact_token();
    state.telemetry_token_utc_date = today;
  }
  http::Request request;
  request.method = "POST";
  request.url = update_url(settings.server, "/tools/quarnel-shell/telemetry");
  if (!is_allowed_endpoint(request.url, settings.server.host)) co_return;
  request.headers = {{"User-Agent", std::string(kUpdateUserAgent)},
                     {"Content-Type", "application/json"}};
  request.body = telemetry_event_json(state.telemetry_daily_token, ui_language);
  http::Options options;
  options.https_only = true;
  options.total_limit = kUpdateRequestLimit;
  options.max_body_bytes = 65536;  // the answer's body is not used; bound it
  options.ca_file = settings.server.ca_file;
  auto response = co_await http::send(std::move(request), std::move(options));
  // Without an answer, or with another status, the date stays unmarked and the next check that
  // reaches the ping tries again.
  if (response && response->status >= 200 && response->status <= 299)
    state.telemetry_last_sent_utc_date = today;
}

}  // namespace quarnel
