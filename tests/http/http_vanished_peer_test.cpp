// A peer that vanishes without a word, as a host that lost power or a route
// that went away: this test runs in a network namespace of its own (see
// CMakeLists.txt), where a blackhole queue on the loopback device drops every
// packet, so neither side hears from the other again.
#include <gtest/gtest.h>

#include "http/http_client.h"
#include "http_test_util.h"
#include "support/loopback_http.h"
#include "support/shell_command.h"

namespace quarnel::test {
namespace {

using namespace std::chrono_literals;

TEST(HttpVanishedPeer, KeepAliveEndsTheWaitForAnAnswerThatCannotCome) {
  HeldServer server;
  http::Options options;
  options.keep_alive = http::KeepAlive{1s, 1s, 2};  // gone after about 3 s of silence
  options.total_limit = 25s;                        // the end without keep-alive
  auto pending = start_send(get(server.url("/v1/chat/completions")), options);
  ASSERT_TRUE(server.wait_for_requests(1));
  std::string out;
  ASSERT_EQ(run_command("tc qdisc add dev lo root blackhole", &out), 0) << out;
  auto result = wait_bounded(pending, 60s);
  ASSERT_FALSE(result) << "status " << result->status;
  // A connection dropped by the kernel, not the total limit.
  EXPECT_EQ(result.error().kind, http::ErrorKind::Send) << result.error().text;
}

}  // namespace
}  // namespace quarnel::test
