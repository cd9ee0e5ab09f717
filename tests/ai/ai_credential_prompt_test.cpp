// The AI settings commands while the Secret Service holds its answers, as it
// does while its prompt waits for the user: the thread that receives the
// call (the window's, in the app) is free at once, and each command answers
// once the service has.
#include <gtest/gtest.h>

#include "support/held_store_calls.h"
#include "support/temp_dir.h"

namespace quarnel {
namespace {

TEST(AiCredentialPromptTest, SettingsCommandsLeaveTheCallingThreadFreeWhileTheStoreWaits) {
  test::StalledSecretService service;
  ASSERT_TRUE(service.ok()) << "needs a session bus without a Secret Service";
  test::TempHome home;
  // The stalled service fails each call once released: the store's error text.
  const test::HeldStoreCall calls[] = {
      {"ai_get_config", "{}", false, "keyring error: "},
      {"ai_save_config", R"({"baseUrl":"http://127.0.0.1:9/v1","model":"m","apiKey":"k"})", false,
       "keyring error: "},
  };
  test::expect_answers_after_release(service, calls);
}

}  // namespace
}  // namespace quarnel
