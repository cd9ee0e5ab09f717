/*
 * Checks the readers that take typed values out of a command's JSON arguments. Each test builds an
 * Invoke, mostly through call_with, hands it to a reader with a key, and compares either the value
 * or the exact error text. Errors share one form, naming the key and the command before the
 * reason, so a change of wording in the shared part breaks many cases at once. The optional
 * readers have two layers: a result that may fail, and inside it a value that may be absent.
 */
#include "lib/args.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// The text must be valid JSON, since json::parse throws on anything else and the test would end
// there and not in the reader.
Invoke call_with(const char* command, const char* args_json) {
  Invoke call;
  call.command = command;
  call.args = json::parse(args_json);
  return call;
}

TEST(ArgsTest, StringReaderErrors) {
  struct Case {
    const char* args;
    const char* error;
  };
  // A missing key and an explicit null are both refused, but with different reasons. For a number
  // or boolean the message quotes the value; for an array it only says "sequence".
  const Case cases[] = {
      {R"({})",
       "invalid args `sessionId` for command `ssh_write`: command ssh_write missing required key "
       "sessionId"},
      {R"({"sessionId":null})",
       "invalid args `sessionId` for command `ssh_write`: invalid type: null, expected a string"},
      {R"({"sessionId":5})",
       "invalid args `sessionId` for command `ssh_write`: invalid type: integer `5`, expected a "
       "string"},
      {R"({"sessionId":true})",
       "invalid args `sessionId` for command `ssh_write`: invalid type: boolean `true`, expected "
       "a string"},
      {R"({"sessionId":[1]})",
       "invalid args `sessionId` for command `ssh_write`: invalid type: sequence, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto r = read_string_arg(call_with("ssh_write", c.args), "sessionId");
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ArgsTest, OptionalStringMissingOrNullIsNone) {
  for (const char* args : {R"({})", R"({"secret":null})"}) {
    auto r = read_optional_string_arg(call_with("save_profile", args), "secret");
    ASSERT_TRUE(r.ok());
    // The read itself succeeds; it is the optional inside that is empty.
    EXPECT_FALSE(r->has_value());
  }
  // An empty string is a value that was given, so it must not be turned into none.
  auto some = read_optional_string_arg(call_with("save_profile", R"({"secret":""})"), "secret");
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some->value(), "");
  auto bad = read_optional_string_arg(call_with("save_profile", R"({"secret":1})"), "secret");
  EXPECT_EQ(bad.error(),
            "invalid args `secret` for command `save_profile`: invalid type: integer `1`, "
            "expected a string");
}

TEST(ArgsTest, U32AcceptsItsRangeOnly) {
  struct Case {
    const char* args;
    const char* error;  // null: accepted
    std::uint32_t value;
  };
  // 4294967295 is the largest 32-bit value and 4294967296 the first one beyond it. An integer
  // outside the range is an "invalid value", while a fraction or a string is an "invalid type",
  // even when the string reads as a number.
  const Case cases[] = {
      {R"({"cols":0})", nullptr, 0},
      {R"({"cols":4294967295})", nullptr, 4294967295u},
      {R"({"cols":4294967296})",
       "invalid args `cols` for command `ssh_resize`: invalid value: integer `4294967296`, "
       "expected u32",
       0},
      {R"({"cols":-1})",
       "invalid args `cols` for command `ssh_resize`: invalid value: integer `-1`, expected u32",
       0},
      {R"({"cols":2.5})",
       "invalid args `cols` for command `ssh_resize`: invalid type: floating point `2.5`, "
       "expected u32",
       0},
      {R"({"cols":"80"})",
       "invalid args `cols` for command `ssh_resize`: invalid type: string \"80\", expected u32",
       0},
  };
  for (const auto& c : cases) {
    auto r = read_u32_arg(call_with("ssh_resize", c.args), "cols");
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.args;
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r.ok()) << c.args;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ArgsTest, U32ReadsNonNegativeSignedValues) {
  Invoke call;
  call.command = "ssh_resize";
  // Built from int literals, 80 is stored as a signed integer, whereas the JSON parser stores a
  // non-negative number as unsigned. The reader has to accept both forms and still refuse -3.
  call.args = json{{"cols", 80}, {"rows", -3}};
  EXPECT_EQ(*read_u32_arg(call, "cols"), 80u);
  EXPECT_EQ(read_u32_arg(call, "rows").error(),
            "invalid args `rows` for command `ssh_resize`: invalid value: integer `-3`, expected "
            "u32");
}

TEST(ArgsTest, BytesReaderChecksEveryElement) {
  // 0 and 255 are the ends of the byte range. One element outside it, such as 256 below, fails the
  // whole read, and the error quotes the element but not its position.
  auto ok = read_bytes_arg(call_with("ssh_write", R"({"data":[0,255,10]})"), "data");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<std::uint8_t>{0, 255, 10}));
  auto empty = read_bytes_arg(call_with("ssh_write", R"({"data":[]})"), "data");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(read_bytes_arg(call_with("ssh_write", R"({"data":[1,256]})"), "data").error(),
            "invalid args `data` for command `ssh_write`: invalid value: integer `256`, expected "
            "u8");
  EXPECT_EQ(read_bytes_arg(call_with("ssh_write", R"({"data":"abc"})"), "data").error(),
            "invalid args `data` for command `ssh_write`: invalid type: string \"abc\", expected "
            "a sequence");
}

TEST(ArgsTest, BoolReaderRefusesText) {
  // The text "true" is not converted; only a JSON boolean counts.
  EXPECT_EQ(read_bool_arg(call_with("check_update", R"({"manual":"true"})"), "manual").error(),
            "invalid args `manual` for command `check_update`: invalid type: string \"true\", "
            "expected a boolean");
  EXPECT_TRUE(*read_bool_arg(call_with("check_update", R"({"manual":true})"), "manual"));
}

TEST(ArgsTest, OptionalReadersGiveNoneForAbsentOrNullAndRefuseOtherTypes) {
  // The parser passed in returns just the reason. The reader puts the key and command in front, as
  // the last check of this test shows.
  const auto parse_number = [](const json& v) -> Result<int, std::string> {
    if (!v.is_number_integer()) return fail(invalid_type(v, "i32"));
    return v.get<int>();
  };
  // The last case is an array and not an object: it has no keys, so it reads as absent and not as
  // an error.
  for (const char* args : {R"({})", R"({"multiple":null,"filters":null})", "[]"}) {
    auto flag = read_optional_bool_arg(call_with("dialog.open", args), "multiple");
    ASSERT_TRUE(flag.ok()) << args;
    EXPECT_FALSE(flag->has_value()) << args;
    auto record = read_optional_record_arg(call_with("dialog.open", args), "filters", parse_number);
    ASSERT_TRUE(record.ok()) << args;
    EXPECT_FALSE(record->has_value()) << args;
  }
  Invoke given = call_with("dialog.open", R"({"multiple":false,"filters":7})");
  // A given false must stay distinct from none, which is why the inner value is compared and not
  // just its presence.
  EXPECT_EQ(read_optional_bool_arg(given, "multiple")->value(), false);
  EXPECT_EQ(read_optional_record_arg(given, "filters", parse_number)->value(), 7);
  // No conversion between types: 0 does not pass for false, nor "7" for 7.
  Invoke wrong = call_with("dialog.open", R"({"multiple":0,"filters":"7"})");
  EXPECT_EQ(read_optional_bool_arg(wrong, "multiple").error(),
            "invalid args `multiple` for command `dialog.open`: invalid type: integer `0`, "
            "expected a boolean");
  EXPECT_EQ(read_optional_record_arg(wrong, "filters", parse_number).error(),
            "invalid args `filters` for command `dialog.open`: invalid type: string \"7\", "
            "expected i32");
}

// A key the reader was not asked for causes no error, so callers may send more than a command
// reads.
TEST(ArgsTest, ExtraKeysAreIgnored) {
  auto r = read_string_arg(call_with("delete_profile", R"({"id":"a","other":1})"), "id");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "a");
}

}  // namespace
}  // namespace quarnel
