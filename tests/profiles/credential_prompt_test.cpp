// The profile commands while the Secret Service holds its answers, as it does
// while its prompt waits for the user: the thread that receives the call (the
// window's, in the app) is free at once, and each command answers once the
// service has.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/dispatch_call.h"
#include "support/stalled_secret_service.h"
#include "temp_home.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;

TEST(CredentialPromptTest, ProfileCommandsLeaveTheCallingThreadFreeWhileTheStoreWaits) {
  test::StalledSecretService service;
  ASSERT_TRUE(service.ok()) << "needs a session bus without a Secret Service";
  testing::TempHome home;
  home.write_profiles(
      R"([{"id":"p1","name":"n","host":"h","port":22,"username":"u","authType":"password"}])");
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* answer_start;
  };
  const Case cases[] = {
      // A store that fails only counts as no secret here.
      {"list_profiles", "{}", true, R"([{"id":"p1","name":"n")"},
      {"save_profile",
       R"({"input":{"id":"p2","name":"m","host":"h","username":"u","authType":"password"},)"
       R"("secret":"pw"})",
       false, "keyring error: "},
      {"delete_profile", R"({"id":"p1"})", false, "keyring error: "},
  };
  StateRegistry state;
  for (const Case& c : cases) {
    service.hold();
    auto started = test::start_command(c.command, json::parse(c.args), &state);
    ASSERT_TRUE(started.handled) << c.command;
    // Back on this thread while the store's call is held unanswered.
    ASSERT_TRUE(service.wait_for_held_call(10s)) << c.command;
    EXPECT_EQ(started.answer.wait_for(0s), std::future_status::timeout) << c.command;
    service.release();
    ASSERT_EQ(started.answer.wait_for(30s), std::future_status::ready) << c.command;
    CommandResult answer = started.answer.get();
    ASSERT_EQ(answer.ok(), c.ok) << c.command << ": " << (answer.ok() ? *answer : answer.error());
    const std::string& text = answer.ok() ? *answer : answer.error();
    EXPECT_EQ(text.rfind(c.answer_start, 0), 0u) << c.command << ": " << text;
  }
  EXPECT_NE(testing::read_file(home.profiles_file()).find("\"p2\""), std::string::npos);
  EXPECT_EQ(testing::read_file(home.profiles_file()).find("\"p1\""), std::string::npos);
}

}  // namespace
}  // namespace quarnel
