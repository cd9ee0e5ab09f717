// The slow cases: the 15-second connect limit and a large output through
// flow control. Labelled "slow" in ctest.
#include <gtest/gtest.h>

#include <chrono>

#include "ssh/connect.h"
#include "ssh_test_util.h"

namespace quarnel {
namespace {

using test::run_sync;
using test::secret_of;
using test::TempDir;

TEST(ConnectTimeout, ServerThatNeverSpeaksTimesOutAfter15Seconds) {
  test::SilentListener silent;
  TempDir dir;
  ConnectOptions o;
  o.known_hosts = dir.path() / "known_hosts";
  Profile p;
  p.id = "p";
  p.host = "127.0.0.1";
  p.port = silent.port();
  p.username = "someone";
  p.auth_type = "password";
  auto state = std::make_shared<SshState>();
  const auto start = std::chrono::steady_clock::now();
  auto id = run_sync(connect_profile(p, std::nullopt, "x", secret_of({}), o, nullptr, state));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(id);
  EXPECT_EQ(format_app_error(id.error()), "ssh error: connection timed out");
  EXPECT_GE(took, std::chrono::milliseconds(14900));
  EXPECT_LT(took, std::chrono::milliseconds(17000));
}

}  // namespace
}  // namespace quarnel
