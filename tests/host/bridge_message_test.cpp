// Reading the page's bridge messages: well-formed envelopes, every kind of
// malformed one, the nesting limit and the wiping of the message text; and
// the text of their answers.
#include "host/bridge_message.h"

#include <gtest/gtest.h>

#include "lib/json_limits.h"

namespace quarnel::host {
namespace {

std::optional<BridgeMessage> read(std::string text) { return read_bridge_message(text); }

// A message whose arguments are arrays nested `levels` deep.
std::string nested_args(std::size_t levels) {
  return R"({"cmd":"event.emit","args":)" + std::string(levels, '[') + std::string(levels, ']') +
         "}";
}

TEST(BridgeMessageTest, ReadsTheCommandAndItsArguments) {
  struct Case {
    const char* text;
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {R"({"cmd":"ssh_write","args":{"sessionId":"s","data":[1,2]}})", "ssh_write",
       R"({"data":[1,2],"sessionId":"s"})"},
      {R"({"cmd":"list_profiles"})", "list_profiles", "{}"},
      {R"({"cmd":"event.emit","args":[1]})", "event.emit", "[1]"},
      {R"({"cmd":"ssh_write","args":null})", "ssh_write", "null"},
      {R"({"args":{"a":1},"cmd":""})", "", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    auto message = read(c.text);
    ASSERT_TRUE(message.has_value()) << c.text;
    EXPECT_EQ(message->command, c.command) << c.text;
    EXPECT_EQ(message->args.dump(), c.args) << c.text;
  }
}

TEST(BridgeMessageTest, RefusesEveryMalformedMessage) {
  for (const char* text : {
           "",
           "not json",
           R"({"cmd":"ssh_write")",
           R"({"cmd":"ssh_write"} trailing)",
           "[]",
           "null",
           R"("ssh_write")",
           R"({"args":{}})",
           R"({"cmd":5})",
           R"({"cmd":null})",
           R"({"cmd":["ssh_write"]})",
           R"({"cmd":"ssh_write","bytes":1})",
           R"({"cmd":"ssh_write","bytes":"true"})",
           R"({"cmd":"ssh_write","bytes":null})",
           R"({"cmd":"ssh_write","bytes":{}})",
           // Nothing but the command and its arguments.
           R"({"cmd":"ssh_write","bytes":true,"args":{"a":1}})",
           R"({"cmd":"ssh_write","bytes":false})",
           R"({"cmd":"","extra":[{}]})",
           R"({"cmd":"x","args":{},"args2":{}})",
       }) {
    EXPECT_FALSE(read(text).has_value()) << text;
  }
}

TEST(BridgeMessageTest, TakesArgumentsNestedToTheLimitAndRefusesOneLevelMore) {
  auto at_limit = read(nested_args(kMaxJsonDepth));
  ASSERT_TRUE(at_limit.has_value());
  int levels = 1;
  for (const json* v = &at_limit->args; !v->empty(); v = &(*v)[0]) ++levels;
  EXPECT_EQ(levels, kMaxJsonDepth);
  EXPECT_FALSE(read(nested_args(kMaxJsonDepth + 1)).has_value());
  // Objects count as levels too.
  auto objects = [](int levels) {
    std::string text = R"({"cmd":"x","args":)";
    for (int i = 0; i < levels; ++i) text += R"({"k":)";
    return text + "1" + std::string(levels, '}') + "}";
  };
  EXPECT_TRUE(read(objects(kMaxJsonDepth)).has_value());
  EXPECT_FALSE(read(objects(kMaxJsonDepth + 1)).has_value());
}

TEST(BridgeMessageTest, RefusesHugeNestingWithoutBuildingIt) {
  // Far past any stack: a value built from it would overflow on copy or dump.
  EXPECT_FALSE(read(nested_args(200'000)).has_value());
  std::string wide = R"({"cmd":"x","args":{"a":)" + std::string(200'000, '[') + "}}";
  EXPECT_FALSE(read(wide).has_value());  // unterminated as well as too deep
}

TEST(BridgeMessageTest, WipesTheMessageTextWhateverItHeld) {
  const std::string secret = "hunter2-secret";
  for (std::string text : {
           R"({"cmd":"save_profile","args":{"input":{},"secret":")" + secret + R"("}})",
           R"({"cmd":"ssh_connect","args":{"password":")" + secret + R"("}, broken)",
           nested_args(200) + secret,
       }) {
    const char* buffer = text.data();
    const std::size_t capacity = text.capacity();
    (void)read_bridge_message(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.data(), buffer);  // the same buffer, now zeroed
    EXPECT_EQ(std::string_view(buffer, capacity).find(secret.substr(0, 6)), std::string::npos);
  }
}

TEST(BridgeMessageTest, AnswersAreMarkedAndAlwaysWellFormedUtf8) {
  struct Case {
    bool ok;
    std::string text;
    std::string answer;
  };
  const Case cases[] = {
      {true, R"({"a":[1,"\u00e9"]})", R"(1{"a":[1,"\u00e9"]})"},
      {true, "null", "1null"},
      {false, "command ended without an answer", "0command ended without an answer"},
      {false, "", "0"},
      {false, "caf\xc3\xa9 \xe6\x97\xa5", "0caf\xc3\xa9 \xe6\x97\xa5"},
      // A server's text cut inside a character, or bytes that are no UTF-8.
      {false, "sftp error: bad name \xff\xfeok",
       "0sftp error: bad name \xef\xbf\xbd\xef\xbf\xbdok"},
      {false, "cut \xe6\x97", "0cut \xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(bridge_answer(c.ok, c.text), c.answer) << c.text;
}

}  // namespace
}  // namespace quarnel::host
