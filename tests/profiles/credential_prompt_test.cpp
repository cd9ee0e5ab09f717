// The profile commands while the Secret Service holds its answers, as it does
// while its prompt waits for the user: the thread that receives the call (the
// window's, in the app) is free at once, and each command answers once the
// service has.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/held_store_calls.h"
#include "support/temp_dir.h"

namespace quarnel {
namespace {

TEST(CredentialPromptTest, ProfileCommandsLeaveTheCallingThreadFreeWhileTheStoreWaits) {
  test::StalledSecretService service;
  ASSERT_TRUE(service.ok()) << "needs a session bus without a Secret Service";
  test::TempHome home;
  home.write_profiles(
      R"([{"id":"p1","name":"n","host":"h","port":22,"username":"u","authType":"password"}])");
  const test::HeldStoreCall calls[] = {
      // A store that fails only counts as no secret here.
      {"list_profiles", "{}", true, R"([{"id":"p1","name":"n")"},
      {"save_profile",
       R"({"input":{"id":"p2","name":"m","host":"h","username":"u","authType":"password"},)"
       R"("secret":"pw"})",
       false, "keyring error: "},
      {"delete_profile", R"({"id":"p1"})", false, "keyring error: "},
  };
  test::expect_answers_after_release(service, calls);
  EXPECT_NE(test::read_file(home.profiles_file()).find("\"p2\""), std::string::npos);
  EXPECT_EQ(test::read_file(home.profiles_file()).find("\"p1\""), std::string::npos);
}

}  // namespace
}  // namespace quarnel
