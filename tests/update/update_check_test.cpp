// The update check against a real HTTPS server on 127.0.0.1 (a certificate
// from a CA the test made), with an injected clock: the request, the cache
// (ETag and 304), the throttle, failures, the daily ping, and ignore_update
// while a check is held open. Also the manifest and version rules as tables.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "lib/runtime.h"
#include "support/files.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "update/manifest.h"
#include "update/update_check.h"
#include "update/update_commands.h"
#include "update/update_state.h"
#include "update/utc_time.h"

namespace quarnel::test {
namespace {

// Noon leaves 43200 seconds of the UTC day, so kNoon + 43199 is the day's last second.
constexpr std::int64_t kNoon = 1741348800;  // 2025-03-07T12:00:00Z

const std::string kManifest =
    R"({"schema_version":1,"latest_version":"0.2.0","release_date":"2025-03-01",)"
    R"("release_notes":{"zh-CN":"修复","en-US":"Fixes"}})";
// The answer expected for kManifest: the two release notes come back as the flat fields notesZh
// and notesEn.
const std::string kOffer = R"({"kind":"update","latestVersion":"0.2.0","releaseDate":"2025-03-01",)"
                           R"("notesZh":"修复","notesEn":"Fixes"})";
// Stands for "nothing to offer"; an automatic check that failed gives this answer too.
const std::string kLatest = R"({"kind":"latest"})";

struct Seen {
  std::string method;
  std::string path;
  std::string user_agent;
  std::string if_none_match;  // "<none>" when the header was absent
  std::string body;
};

// The promise is shared and the settings are taken by value, so a check that outlasts the test's
// wait still has a valid promise to fulfil.
asio::awaitable<void> check_into(std::shared_ptr<std::promise<std::string>> promise, bool manual,
                                 UpdateCheckSettings settings) {
  std::string language = "en-US";
  promise->set_value(co_await run_update_check(manual, std::move(language), std::move(settings)));
}

// Each check runs against server_, whose handlers record what they receive and answer from the
// members below. Tests change the served manifest, its tag and the clock between checks, then
// compare the answer, the recorded requests and the stored update.json. Tests and handlers run on
// different threads, which is why the served manifest and the recorded requests are reached under
// mutex_.
class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck() : server_(ca_) {
    server_.handle().Get("/tools/quarnel-shell/manifest.json",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           // Recorded before the wait, so a test can see that the request has
                           // arrived while its answer is still held back.
                           record(req);
                           std::unique_lock lock(mutex_);
                           // The wait gives up mutex_ while it blocks, so seen() and the code that
                           // clears holding_ can still take it.
                           hold_.wait(lock, [this] { return !holding_; });
                           // With no tag set there is never a 304: the whole manifest goes out,
                           // whatever tag the client sent.
                           if (!etag_.empty() && req.get_header_value("If-None-Match") == etag_) {
                             res.status = 304;
                             return;
                           }
                           res.status = manifest_status_;
                           if (!etag_.empty()) res.set_header("ETag", etag_);
                           res.set_content(manifest_, "application/json");
                         });
    server_.handle().Post("/tools/quarnel-shell/telemetry",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            record(req);
                            res.status = ping_status_;
                          });
    // Started only once both routes are in place.
    server_.start();
  }

  // Takes mutex_ itself, so a handler must call it before taking the lock: std::mutex cannot be
  // locked twice by one thread.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    seen_.push_back(
        {req.method, req.path, req.get_header_value("User-Agent"),
         req.has_header("If-None-Match") ? req.get_header_value("If-None-Match") : "<none>",
         req.body});
  }

  // With trust false no CA file is named, and the check is expected to turn down the server's
  // certificate. The clock reads now_ at each call, so a test moves time just by assigning to
  // now_.
  UpdateCheckSettings settings(bool trust = true) {
    UpdateCheckSettings s;
    s.server = {"localhost", server_.port(), trust ? ca_.ca_file().string() : ""};
    s.clock = [this] { return now_.load(); };
    return s;
  }

  // Returns while the check is still running, which lets a test act in the middle of it.
  std::future<std::string> start(bool manual, bool trust = true) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    spawn_detached(check_into(promise, manual, settings(trust)));
    return future;
  }

  std::string check(bool manual, bool trust = true) {
    auto future = start(manual, trust);
    // A check that never ends gives a text no expectation matches, instead of blocking the run.
    // Dropping a future that came from a promise does not wait for it.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "<hang>";
    return future.get();
  }

  // Returns a copy, so the caller can walk through it while handlers go on recording.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Counts GET requests alone, since a successful check may also send a ping.
  int manifest_requests() {
    int n = 0;
    for (const auto& r : seen()) n += r.method == "GET";
    return n;
  }
  // Changes all three under one lock, so no answer mixes an old manifest with a new tag. An empty
  // tag means that no ETag header is sent.
  void serve(std::string manifest, std::string etag, int status = 200) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(manifest);
    etag_ = std::move(etag);
    manifest_status_ = status;
  }

  // Declared first, so the environment is redirected before the other members are built and put
  // back after they are gone.
  TempHome home_;
  TestCa ca_;
  std::atomic<std::int64_t> now_{kNoon};
  std::mutex mutex_;
  std::condition_variable hold_;
  // While true, manifest requests wait on hold_; pings are answered at once.
  bool holding_ = false;
  std::vector<Seen> seen_;
  std::string manifest_ = kManifest;
  std::string etag_ = "\"v1\"";
  int manifest_status_ = 200;
  int ping_status_ = 204;
  // Last: destroyed first, so no handler outlives the members it uses.
  HttpServer server_;
};

TEST_F(UpdateCheck, FirstCheckOffersStoresAndPings) {
  EXPECT_EQ(check(false), kOffer);
  const auto requests = seen();
  // One manifest request, then one ping, in that order.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].user_agent, "Quarnel-Shell/0.1.36");
  EXPECT_EQ(requests[0].if_none_match, "<none>");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].user_agent, "Quarnel-Shell/0.1.36");
  const UpdateState state = load_update_state();
  EXPECT_EQ(state.last_successful_check_utc, "2025-03-07T12:00:00Z");
  EXPECT_EQ(state.etag, "\"v1\"");
  EXPECT_EQ(state.cached_manifest, kManifest);
  EXPECT_EQ(state.telemetry_last_sent_utc_date, "2025-03-07");
  EXPECT_EQ(state.telemetry_token_utc_date, "2025-03-07");
  // An assertion, because the body expected below is built from this token: the token sent must be
  // the one stored.
  ASSERT_EQ(state.telemetry_daily_token.size(), 32u);
  EXPECT_EQ(state.telemetry_daily_token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(requests[1].body, R"({"app_version":"0.1.36","daily_token":")" +
                                  state.telemetry_daily_token +
                                  R"(","event":"daily_active","os_family":"Linux",)"
                                  R"("os_major":"","schema_version":1,"ui_language":"en-US"})");
}

TEST_F(UpdateCheck, NotModifiedReusesTheCacheAndAnUntaggedBodyKeepsTheTag) {
  ASSERT_EQ(check(true), kOffer);
  now_ += 60;
  EXPECT_EQ(check(true), kOffer);  // 304: the cached manifest again, no second ping today
  auto requests = seen();
  // GET and POST from the first check, and a lone GET from the second.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].if_none_match, "\"v1\"");
  UpdateState state = load_update_state();
  EXPECT_EQ(state.last_successful_check_utc, "2025-03-07T12:01:00Z");
  EXPECT_EQ(state.etag, "\"v1\"");
  EXPECT_EQ(state.cached_manifest, kManifest);

  // Offers 0.1.36, the version the user agent reports as running, so there is nothing newer to
  // offer.
  const std::string newer =
      R"({"schema_version":1,"latest_version":"0.1.36","release_notes":null})";
  serve(newer, "");
  EXPECT_EQ(check(true), kLatest);
  state = load_update_state();
  EXPECT_EQ(state.cached_manifest, newer);
  // The manifest was replaced, but an answer without a tag does not clear the stored one.
  EXPECT_EQ(state.etag, "\"v1\"");
}

TEST_F(UpdateCheck, AStoredTagThatCannotBeAHeaderValueIsSentAsIfAbsent) {
  // The tags hold a control character, a line break that would start another header, a NUL and a
  // DEL. The NUL case gives its length, 5, because a string built from the bare literal would end
  // at the NUL.
  for (const std::string& bad : {std::string("\"v1\"\x01"), std::string("\"a\"\r\nX-Extra: 1"),
                                 std::string("\"v1\0\"", 5), std::string("\"v\x7f\"")}) {
    UpdateState stored;
    stored.etag = bad;
    stored.cached_manifest = kManifest;
    save_update_state(stored);
    // Saving the record above also clears the ping's date, so a round can add a POST after its
    // GET. This round's GET is therefore found by its position.
    const std::size_t before = seen().size();
    EXPECT_EQ(check(true), kOffer);
    const auto requests = seen();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests[before].method, "GET");
    EXPECT_EQ(requests[before].if_none_match, "<none>");
    EXPECT_EQ(load_update_state().etag, "\"v1\"");  // the answer's tag replaces it
  }
}

TEST_F(UpdateCheck, AutomaticChecksAreThrottledForADay) {
  UpdateState stored;
  stored.last_successful_check_utc = "2025-03-07T12:00:00Z";
  save_update_state(stored);
  // One second short of a full day after the stored check.
  now_ = kNoon + 86399;
  EXPECT_EQ(check(false), R"({"kind":"throttled"})");
  EXPECT_TRUE(seen().empty());
  now_ = kNoon - 5000;  // the stored time lies in the future
  EXPECT_EQ(check(false), R"({"kind":"throttled"})");
  EXPECT_TRUE(seen().empty());
  // A throttled check leaves the file as it was.
  EXPECT_EQ(load_update_state(), stored);
  // Success moves the stored time back to kNoon - 5000, and the next day is counted from there.
  EXPECT_EQ(check(true), kOffer);  // a manual check is never throttled
  EXPECT_EQ(manifest_requests(), 1);
  now_ = kNoon - 5000 + 86399;
  EXPECT_EQ(check(false), R"({"kind":"throttled"})");
  // Exactly 86400 seconds after the last success is enough; the line above shows that 86399 is
  // not.
  now_ = kNoon - 5000 + 86400;
  EXPECT_EQ(check(false), kOffer);
  EXPECT_EQ(manifest_requests(), 2);
}

TEST_F(UpdateCheck, FailedRequestsAnswerByManualAndStoreNothing) {
  UpdateState stored;
  stored.etag = "\"old\"";
  stored.cached_manifest = kManifest;
  save_update_state(stored);
  const std::string before = read_file(home_.app_dir() / "update.json");
  // Served without a tag, so the stored "old" tag cannot lead to a 304.
  serve(kManifest, "", 500);
  EXPECT_EQ(check(true), R"({"kind":"failed"})");
  // An automatic check hides the failure behind the "latest" answer; only the manual one reports
  // it.
  EXPECT_EQ(check(false), kLatest);
  // One byte over the largest accepted body; the 65536 bytes served at the end of this test are
  // exactly at the limit.
  serve(std::string(65537, ' '), "");
  EXPECT_EQ(check(true), R"({"kind":"failed"})");
  serve(kManifest, "");
  EXPECT_EQ(check(true, /*trust=*/false), R"({"kind":"failed"})");  // unknown CA
  EXPECT_EQ(read_file(home_.app_dir() / "update.json"), before);
  // No failed check went on to send a ping.
  for (const auto& r : seen()) EXPECT_EQ(r.method, "GET");

  serve(std::string(65536, ' '), "");  // accepted, stored, unusable
  EXPECT_EQ(check(true), kLatest);
  EXPECT_EQ(load_update_state().cached_manifest, std::string(65536, ' '));
}

TEST_F(UpdateCheck, PingRetriesWithTheSameTokenAndRenewsItEachDay) {
  ping_status_ = 500;
  now_ = kNoon + 43199;  // 23:59:59
  ASSERT_EQ(check(true), kOffer);
  UpdateState first = load_update_state();
  // The refused ping leaves no sent date, but its token is already stored for the retry.
  EXPECT_EQ(first.telemetry_last_sent_utc_date, "");
  EXPECT_EQ(first.telemetry_token_utc_date, "2025-03-07");
  // 200 counts as success just as the default 204 does.
  ping_status_ = 200;
  ASSERT_EQ(check(true), kOffer);
  UpdateState retried = load_update_state();
  EXPECT_EQ(retried.telemetry_daily_token, first.telemetry_daily_token);
  EXPECT_EQ(retried.telemetry_last_sent_utc_date, "2025-03-07");
  now_ = kNoon + 43201;  // 00:00:01 the next day
  ASSERT_EQ(check(true), kOffer);
  UpdateState next = load_update_state();
  EXPECT_NE(next.telemetry_daily_token, first.telemetry_daily_token);
  EXPECT_EQ(next.telemetry_token_utc_date, "2025-03-08");
  EXPECT_EQ(next.telemetry_last_sent_utc_date, "2025-03-08");
  int pings = 0;
  for (const auto& r : seen()) pings += r.method == "POST";
  // The refused ping, its retry and the next day's ping.
  EXPECT_EQ(pings, 3);

  UpdateState blank = next;  // an empty token dated today is renewed
  blank.telemetry_daily_token = "";
  // With the sent date cleared, a ping is due again on the same day.
  blank.telemetry_last_sent_utc_date = "";
  save_update_state(blank);
  ASSERT_EQ(check(true), kOffer);
  EXPECT_EQ(load_update_state().telemetry_daily_token.size(), 32u);
}

TEST_F(UpdateCheck, IgnoringAVersionDuringACheckKeepsBothOperationsFields) {
  {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  auto answer = start(true);
  // Waits up to 30 seconds (3000 times 10 ms) for the manifest request to reach the server.
  for (int i = 0; i < 3000 && seen().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Only the GET so far: the ping does not go out before the manifest has been answered.
  ASSERT_EQ(seen().size(), 1u);
  commands::ignore_update_version(" 0.2.0 ");  // while the server holds the check
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  // The flag was changed under the mutex the handler waits with, so this wake-up cannot be missed.
  hold_.notify_all();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(answer.get(), kOffer);  // decided on the state loaded at its start
  const UpdateState state = load_update_state();
  EXPECT_EQ(state.ignored_version, "0.2.0");
  EXPECT_EQ(state.etag, "\"v1\"");
  EXPECT_EQ(state.telemetry_last_sent_utc_date, "2025-03-07");
  EXPECT_EQ(check(true), kLatest);  // the ignored version is no longer offered
}

TEST_F(UpdateCheck, AStalledServerFailsTheCheckAfterAboutEightSeconds) {
  {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Real time, because now_ stands still during this test and the limit on a stalled request does
  // not depend on it.
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = check(true);
  const auto waited = std::chrono::steady_clock::now() - started;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  // Lets the handler finish before the fixture is taken down; its own wait has no time limit.
  hold_.notify_all();
  EXPECT_EQ(answer, R"({"kind":"failed"})");
  // The bounds leave half a second below the expected eight seconds, and more above for a slow
  // machine.
  EXPECT_GE(waited, std::chrono::milliseconds(7500));
  EXPECT_LT(waited, std::chrono::seconds(14));
  EXPECT_FALSE(std::filesystem::exists(home_.app_dir() / "update.json"));
}

TEST(UpdateManifest, VersionsCompareByTheirParts) {
  struct Case {
    const char* a;
    const char* b;
    // Whether a is greater than b; unknown when either of them is not a valid version.
    VersionOrder greater;
  };
  // Parts compare as numbers, so 0.1.9 is below 0.1.36, and missing parts count as zero, so 1.2
  // equals 1.2.0. A part must fit 64 bits: 18446744073709551615 is the largest, and one more is
  // unknown. Prefixes, signs, spaces, leading zeros, empty parts and a fifth part make a version
  // invalid.
  const Case cases[] = {
      {"0.1.36.1", "0.1.36", VersionOrder::yes},
      {"0.2", "0.1.36", VersionOrder::yes},
      {"0.1.36", "0.1.36", VersionOrder::no},
      {"0.1.36.0", "0.1.36", VersionOrder::no},
      {"1.2", "1.2.0", VersionOrder::no},
      {"0.1.9", "0.1.36", VersionOrder::no},
      {"18446744073709551615", "1", VersionOrder::yes},
      {"18446744073709551616", "1", VersionOrder::unknown},
      {"v0.2", "0.1", VersionOrder::unknown},
      {"0.02", "0.1", VersionOrder::unknown},
      {"1.2.3.4.5", "0.1", VersionOrder::unknown},
      {"1..2", "0.1", VersionOrder::unknown},
      {".1", "0.1", VersionOrder::unknown},
      {"1.", "0.1", VersionOrder::unknown},
      {"", "0.1", VersionOrder::unknown},
      {"1.2 ", "0.1", VersionOrder::unknown},
      {"+1", "0.1", VersionOrder::unknown},
      {"0.2", "word", VersionOrder::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(version_greater(c.a, c.b), c.greater) << c.a << " " << c.b;
}

TEST(UpdateManifest, ManifestRulesAndOffers) {
  struct Case {
    std::string text;
    std::string ignored;
    std::string offered;  // the offered version, "-" for no offer, "!" for unusable
  };
  auto m = [](const std::string& fields) { return "{" + fields + "}"; };
  const std::string notes = R"("release_notes":{"zh-CN":"z","en-US":"e"})";
  // Offers are measured against the running 0.1.36 and the ignored version. Ignoring 0.2.0 still
  // lets 0.2.1 through, while an ignored text that is no version blocks the offer. The schema
  // version must be the integer 1, so 1.0 and "1" are refused. The release notes may be null but
  // not absent, and deeply nested input is refused.
  const std::vector<Case> cases = {
      {m(R"("schema_version":1,"latest_version":"0.2",)" + notes), "", "0.2"},
      {m(R"("schema_version":1,"latest_version":"0.1.36.1",)" + notes), "", "0.1.36.1"},
      {m(R"("schema_version":1,"latest_version":"0.1.36",)" + notes), "", "-"},
      {m(R"("schema_version":1,"latest_version":"0.1.36.0",)" + notes), "", "-"},
      {m(R"("schema_version":1,"latest_version":"0.2.0",)" + notes), "0.2.0", "-"},
      {m(R"("schema_version":1,"latest_version":"0.2.1",)" + notes), "0.2.0", "0.2.1"},
      {m(R"("schema_version":1,"latest_version":"0.2.1",)" + notes), "word", "-"},
      {m(R"("schema_version":1,"latest_version":"v0.2",)" + notes), "", "!"},
      {m(R"("schema_version":1,"latest_version":"0.02",)" + notes), "", "!"},
      {m(R"("schema_version":1,"latest_version":"1.2.3.4.5",)" + notes), "", "!"},
      {m(R"("schema_version":1.0,"latest_version":"0.2",)" + notes), "", "!"},
      {m(R"("schema_version":"1","latest_version":"0.2",)" + notes), "", "!"},
      {m(R"("schema_version":2,"latest_version":"0.2",)" + notes), "", "!"},
      {m(R"("schema_version":1,"latest_version":"0.2")"), "", "!"},
      {m(R"("schema_version":1,"latest_version":"0.2","release_notes":null)"), "", "0.2"},
      {m(R"("schema_version":1,"latest_version":"0.2",)" + notes) + " x", "", "!"},
      {"[1]", "", "!"},
      {"", "", "!"},
      {std::string(200, '[') + std::string(200, ']'), "", "!"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_manifest(c.text);
    // Stays "!" when the text does not parse, which keeps an unusable manifest apart from one
    // without an offer.
    std::string got = "!";
    if (manifest) {
      auto offer = newer_release(*manifest, c.ignored);
      got = offer ? offer->latest_version : "-";
    }
    EXPECT_EQ(got, c.offered) << c.text << " ignored " << c.ignored;
  }
  // A release date or a note of the wrong type becomes empty without spoiling the manifest; the
  // usable note keeps its spaces, and the unknown key is skipped.
  auto full = parse_manifest(R"({"schema_version":1,"latest_version":"0.2","release_date":7,)"
                             R"("release_notes":{"zh-CN":" z ","en-US":["e"]},"x":null})");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (UpdateManifest{"0.2", "", " z ", ""}));
}

}  // namespace
}  // namespace quarnel::test
