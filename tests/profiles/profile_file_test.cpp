// The reader and writer of profiles.json over small fixture files.
#include "profiles/profile_file.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace quarnel {
namespace {

// Checks the reader and writer of the profile list against fixture files and inline JSON, entirely
// in memory once fixture() has loaded a file from the QUARNEL_PROFILE_FIXTURES folder. The early
// tests cover accepted input and its canonical rewriting, the middle ones the error text with its
// position, and the last ones the writer's escaping and refusal. Results are tested with ok()
// through ASSERT before they are dereferenced, because a failed ASSERT leaves the test while a
// failed EXPECT carries on. The tests share no state, so their order does not matter.
std::string fixture(const std::string& name) {
  return test::read_file(std::filesystem::path(QUARNEL_PROFILE_FIXTURES) / name);
}

// Each readable fixture, loaded and written again, gives the "saved" fixture.
TEST(ProfileFileTest, ReadableFilesAreWrittenBackInTheCanonicalForm) {
  struct Case {
    const char* input;
    // Names the fixture holding the expected output. Where it equals the input, as for
    // written.json, the pair demands an exact round trip; where it differs, rewriting must
    // normalise the text.
    const char* saved;
    std::size_t count;
  };
  const Case cases[] = {
      {"written.json", "written.json", 2},  // byte for byte
      {"empty_list.json", "empty_list.json", 0},
      {"empty_list_spaced.json", "empty_list.json", 0},
      {"no_port.json", "no_port_saved.json", 1},
      {"null_key_path.json", "null_key_path_saved.json", 1},
      {"unknown_keys.json", "unknown_keys_saved.json", 1},
  };
  for (const Case& c : cases) {
    auto profiles = parse_profiles_file(fixture(c.input));
    ASSERT_TRUE(profiles.ok()) << c.input << ": " << profiles.error();
    EXPECT_EQ(profiles->size(), c.count) << c.input;
    auto text = write_profiles_file(*profiles);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, fixture(c.saved)) << c.input;
  }
}

TEST(ProfileFileTest, FieldsAreReadWithDefaultsAndEscapesDecoded) {
  auto written = parse_profiles_file(fixture("written.json"));
  ASSERT_TRUE(written.ok());
  const Profile& key = (*written)[0];
  // The fixture's port differs from the default of 22 checked below, so a reader that ignored the
  // key would fail here.
  EXPECT_EQ(key.port, 2222);
  EXPECT_EQ(key.auth_type, "privateKey");
  EXPECT_EQ(key.key_path, std::optional<std::string>("C:\\Users\\me\\.ssh\\id_ed25519"));
  const Profile& text = (*written)[1];
  // The expected name is spelled as UTF-8 bytes, so the result does not depend on the encoding of
  // this source file.
  EXPECT_EQ(text.name,
            "Caf\xc3\xa9 \xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8 \xf0\x9f\x98\x80 \"quoted\" "
            "tab\there\x01");
  // An empty string is a valid value and is kept; only an absent key counts as missing.
  EXPECT_EQ(text.username, "");
  EXPECT_FALSE(text.key_path.has_value());

  auto no_port = parse_profiles_file(fixture("no_port.json"));
  ASSERT_TRUE(no_port.ok());
  EXPECT_EQ((*no_port)[0].port, 22);
  // A null key path reads as no value, whereas a null port is an error, as port_null.json shows
  // further down.
  auto null_path = parse_profiles_file(fixture("null_key_path.json"));
  ASSERT_TRUE(null_path.ok());
  EXPECT_FALSE((*null_path)[0].key_path.has_value());
}

TEST(ProfileFileTest, EscapedKeysAndSurrogatePairsAreDecoded) {
  auto profiles = parse_profiles_file(
      R"([{"\u0069d":"\ud83d\ude00","name":"a\/b","host":"h","username":"u","authType":"x"}])");
  ASSERT_TRUE(profiles.ok()) << profiles.error();
  EXPECT_EQ((*profiles)[0].id, "\xf0\x9f\x98\x80");
  EXPECT_EQ((*profiles)[0].name, "a/b");
  EXPECT_EQ((*profiles)[0].auth_type, "x");  // the reader accepts any text
}

TEST(ProfileFileTest, BrokenFilesFailWithTheReasonAndItsPosition) {
  struct Case {
    const char* input;
    const char* error;
  };
  // Messages are compared whole, so wording and position are both fixed here. Lines and columns
  // count from 1, but an empty file reports column 0 because no character was consumed. Ports must
  // fit 16 bits: 70000 exceeds 65535, and 22.0 is refused for being a fraction in form even though
  // its value is whole.
  const Case cases[] = {
      {"duplicate_host.json", "duplicate field `host` at line 6 column 10"},
      {"missing_name_and_username.json", "missing field `name` at line 6 column 3"},
      {"port_too_large.json", "invalid value: integer `70000`, expected u16 at line 1 column 41"},
      {"port_negative.json", "invalid value: integer `-1`, expected u16 at line 1 column 41"},
      {"port_string.json", "invalid type: string \"22\", expected u16 at line 1 column 41"},
      {"port_fraction.json",
       "invalid type: floating point `22.0`, expected u16 at line 1 column 41"},
      {"port_null.json", "invalid type: null, expected u16 at line 1 column 41"},
      {"id_number.json", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {"empty_file.json", "EOF while parsing a value at line 1 column 0"},
      {"byte_order_mark.json", "expected value at line 1 column 1"},
      {"trailing_text.json", "trailing characters at line 1 column 4"},
      {"top_level_object.json", "invalid type: map, expected a sequence at line 1 column 1"},
      {"trailing_comma.json", "trailing comma at line 1 column 72"},
      {"unterminated.json", "EOF while parsing a list at line 1 column 70"},
      {"lone_surrogate.json", "lone leading surrogate in hex escape at line 1 column 14"},
  };
  for (const Case& c : cases) {
    auto profiles = parse_profiles_file(fixture(c.input));
    ASSERT_FALSE(profiles.ok()) << c.input;
    EXPECT_EQ(profiles.error(), c.error) << c.input;
  }
}

TEST(ProfileFileTest, AllSevenKeysAreCheckedForRepeats) {
  const char* keys[] = {"id", "name", "host", "port", "username", "authType", "keyPath"};
  // Each value is valid for the key at the same index, so the repeat is the only thing wrong with
  // the object.
  const char* values[] = {"\"a\"", "\"a\"", "\"a\"", "1", "\"a\"", "\"a\"", "null"};
  for (int i = 0; i < 7; ++i) {
    std::string text = "[{";
    // Writes the full set of keys first, each followed by a comma, so that the repeated key can be
    // appended directly. For i = 0 the object ends in `"id":"a"}]`.
    for (int k = 0; k < 7; ++k) text += std::string("\"") + keys[k] + "\":" + values[k] + ",";
    text += std::string("\"") + keys[i] + "\":" + values[i] + "}]";
    auto profiles = parse_profiles_file(text);
    ASSERT_FALSE(profiles.ok()) << keys[i];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The column is left out because it changes with the repeated key.
    EXPECT_EQ(profiles.error().rfind(std::string("duplicate field `") + keys[i] + "` at line 1", 0),
              0u)
        << profiles.error();
  }
}

TEST(ProfileFileTest, MissingKeysAreReportedInFieldOrder) {
  struct Case {
    const char* object;
    const char* missing;
  };
  // Several objects lack more than one key, and the first in field order must be named: `{}` gives
  // id, and the one with only id and username gives name. The order of keys in the text has no
  // influence. Port and keyPath are not expected here, as both are optional.
  const Case cases[] = {
      {R"({})", "id"},
      {R"({"name":"n","host":"h","username":"u","authType":"a"})", "id"},
      {R"({"id":"i","username":"u"})", "name"},
      {R"({"id":"i","name":"n","authType":"a","username":"u"})", "host"},
      {R"({"id":"i","name":"n","host":"h","authType":"a"})", "username"},
      {R"({"id":"i","name":"n","host":"h","username":"u","keyPath":"k"})", "authType"},
  };
  for (const Case& c : cases) {
    // The text is a single line, so its length yields the column. `[{}]` has 4 characters and its
    // closing brace is the third, hence size() - 1.
    std::string text = std::string("[") + c.object + "]";
    auto profiles = parse_profiles_file(text);
    ASSERT_FALSE(profiles.ok()) << c.object;
    // The position is the object's closing brace.
    EXPECT_EQ(profiles.error(), std::string("missing field `") + c.missing + "` at line 1 column " +
                                    std::to_string(text.size() - 1));
  }
}

TEST(ProfileFileTest, DeepNestingInAnUnknownKeyIsRefusedWithoutCrashing) {
  // The brackets balance, so depth is the only ground for refusal. The key is unknown, which means
  // the limit has to hold for values that are skipped as well as for those that are stored.
  std::string text =
      R"([{"id":"p","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
  auto profiles = parse_profiles_file(text);
  ASSERT_FALSE(profiles.ok());
  EXPECT_EQ(profiles.error().rfind("recursion limit exceeded at line 1", 0), 0u)
      << profiles.error();
}

TEST(ProfileFileTest, WriterEscapesOnlyWhatJsonRequires) {
  // Mixes characters that must be escaped (quote, backslash, control 1f) with ones that must pass
  // unchanged (7f, slash, a two-byte letter). Port 0 and the spaces around the key path are also
  // written as given.
  Profile p{"i", "q\" b\\ \x1f \x7f / \xc3\xa9", "h", 0, "u", "password", std::string(" /k ")};
  auto text = write_profiles_file({p});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "[\n  {\n    \"id\": \"i\",\n    \"name\": \"q\\\" b\\\\ \\u001f \x7f / \xc3\xa9\",\n"
            "    \"host\": \"h\",\n    \"port\": 0,\n    \"username\": \"u\",\n"
            "    \"authType\": \"password\",\n    \"keyPath\": \" /k \"\n  }\n]");
  // Reading the text back shows that the escapes chosen by the writer decode to the original name.
  auto back = parse_profiles_file(*text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)[0].name, p.name);
}

TEST(ProfileFileTest, WriterRefusesTextThatIsNotUtf8) {
  // The byte ff cannot occur in UTF-8, so the writer must return an error instead of emitting it.
  Profile p{"i", "bad \xff", "h", 22, "u", "password", std::nullopt};
  EXPECT_FALSE(write_profiles_file({p}).ok());
}

}  // namespace
}  // namespace quarnel
