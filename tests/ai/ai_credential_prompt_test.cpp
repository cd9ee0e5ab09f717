// The AI settings commands while the Secret Service holds its answers, as it
// does while its prompt waits for the user: the thread that receives the
// call (the window's, in the app) is free at once, and each command answers
// once the service has.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "profiles/temp_home.h"
#include "support/dispatch_call.h"
#include "support/stalled_secret_service.h"

namespace quarnel {
namespace {

using namespace std::chrono_literals;

TEST(AiCredentialPromptTest, SettingsCommandsLeaveTheCallingThreadFreeWhileTheStoreWaits) {
  test::StalledSecretService service;
  ASSERT_TRUE(service.ok()) << "needs a session bus without a Secret Service";
  testing::TempHome home;
  struct Case {
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {"ai_get_config", "{}"},
      {"ai_save_config", R"({"baseUrl":"http://127.0.0.1:9/v1","model":"m","apiKey":"k"})"},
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
    // The stalled service fails the call once released: the store's error text.
    const std::string& text = answer.ok() ? *answer : answer.error();
    EXPECT_EQ(text.rfind("keyring error: ", 0), 0u) << c.command << ": " << text;
  }
}

}  // namespace
}  // namespace quarnel
