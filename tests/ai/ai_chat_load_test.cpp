// Fifty ai_chat calls held open by a service that accepts and does not
// answer: SFTP listings, a profile command and a live shell on the test
// sshd keep answering meanwhile, and every call completes once the service
// answers.
#include <gtest/gtest.h>
#include <signal.h>

#include "ai_test_util.h"
#include "support/loopback_http.h"
#include "support/ssh_session.h"
#include "support/temp_dir.h"

namespace quarnel::test {
namespace {

using namespace std::chrono_literals;

TEST(AiChatLoad, FiftyWaitingCallsLeaveTheOtherCommandsResponsive) {
  ::signal(SIGPIPE, SIG_IGN);
  TempHome home;
  store_ai_key("sk-load");
  SshdServer sshd;
  TempDir dir;
  LiveSession session(sshd, dir.path());
  ASSERT_FALSE(session.id().empty());

  HeldServer service;
  json args = {{"baseUrl", service.url("/v1")},
               {"model", "m"},
               {"messages", json::array({{{"role", "user"}, {"content", "wait"}}})}};
  std::vector<std::future<CommandResult>> calls;
  for (int i = 0; i < 50; ++i) calls.push_back(start_ai("ai_chat", args));
  ASSERT_TRUE(service.wait_for_requests(50));

  for (int round = 0; round < 3; ++round) {
    auto listing = session.call("sftp_list", {{"sessionId", session.id()}, {"path", "/"}}, 20s);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_NE(listing->find("\"entries\""), std::string::npos);
    auto profiles = start_command("list_profiles", json::object(), nullptr).answer;
    ASSERT_EQ(profiles.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(profiles.get().value(), "[]");
    std::string mark = "ai-load-" + std::to_string(round);
    session.type("echo " + mark + "-$((6*7))\n");
    EXPECT_TRUE(session.wait_output_contains(mark + "-42", 20s));
  }
  for (auto& call : calls) EXPECT_EQ(call.wait_for(0ms), std::future_status::timeout);

  std::string reply = R"({"choices":[{"message":{"content":"done"}}]})";
  service.answer_all("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) +
                     "\r\nConnection: close\r\n\r\n" + reply);
  for (auto& call : calls) EXPECT_EQ(answer_of(call), "\"done\"");
}

}  // namespace
}  // namespace quarnel::test
