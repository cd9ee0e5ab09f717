// The strict reader and pretty writer of one-record files (the list form is
// covered by the profile file's tests), on a record whose fields may all be
// absent, and one with a required field.
#include "lib/json_file.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Reads and writes single JSON records through a JsonShape, which ties each JSON key to a struct
// member, and compares values, output text and error texts exactly. The two records differ in what
// they demand: both fields of one may be absent, while the other has a field without that
// permission and a number with a default. The shapes come from functions that the read, failure
// and write tests share. The write test feeds its output back into the reader, so both directions
// have to agree on escapes.
struct Settings {
  std::string base_url;
  std::string model;
};

// Built on the first call and kept until the process ends, so the failure table below can hold a
// pointer to it.
const JsonShape<Settings>& settings_shape() {
  static const JsonShape<Settings> shape =
      JsonShape<Settings>("struct Settings")
          .text("baseUrl", &Settings::base_url, JsonPresence::may_be_absent)
          .text("model", &Settings::model, JsonPresence::may_be_absent);
  return shape;
}

struct Named {
  std::string name;
  // The default is not zero, so a test can tell a member left as built from one that was cleared.
  std::uint16_t port = 7;
};

const JsonShape<Named>& named_shape() {
  static const JsonShape<Named> shape = JsonShape<Named>("struct Named")
                                            .text("name", &Named::name)
                                            .u16("port", &Named::port, JsonPresence::may_be_absent);
  return shape;
}

TEST(JsonFileTest, ObjectsAreReadWithAbsentFieldsLeftAsBuilt) {
  struct Case {
    const char* text;
    const char* base_url;
    const char* model;
  };
  const Case cases[] = {
      {"{}", "", ""},
      {" \t\r\n{}\n", "", ""},
      {R"({"model":"m"})", "", "m"},
      {R"({"baseUrl":"https://h/v1","model":"gpt \u00e9"})", "https://h/v1", "gpt \xc3\xa9"},
      {R"({"x":[1,{"y":null}],"baseUrl":"b","Model":"ignored","model":"m"})", "b", "m"},
  };
  for (const Case& c : cases) {
    auto read = read_json_object(c.text, settings_shape());
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
    EXPECT_EQ(read->base_url, c.base_url) << c.text;
    EXPECT_EQ(read->model, c.model) << c.text;
  }
  auto named = read_json_object(R"({"name":"n"})", named_shape());
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->port, 7);
}

TEST(JsonFileTest, BrokenObjectsFailWithTheReasonAndItsPosition) {
  struct Case {
    const JsonShape<Settings>* settings;  // null: the Named shape
    const char* text;
    const char* error;
  };
  const auto* s = &settings_shape();
  // Columns count from 1. A wrong type or range is reported at the value's first character: in
  // {"baseUrl":5} the 5 is character 12. A duplicate is reported at the closing quote of the
  // second key, a missing field at the closing brace, and an early end at the number of characters
  // read on that line, hence column 0 for empty text.
  const Case cases[] = {
      {s, "", "EOF while parsing a value at line 1 column 0"},
      {s, "  \n ", "EOF while parsing a value at line 2 column 1"},
      {s, "7", "invalid type: integer `7`, expected struct Settings at line 1 column 1"},
      {s, "\"s\"", "invalid type: string \"s\", expected struct Settings at line 1 column 1"},
      {s, "null", "invalid type: null, expected struct Settings at line 1 column 1"},
      {s, "true", "invalid type: boolean `true`, expected struct Settings at line 1 column 1"},
      {s, "[]", "invalid type: sequence, expected struct Settings at line 1 column 1"},
      {s,
       R"({"model":"a",)"
       "\n"
       R"("model":"b"})",
       "duplicate field `model` at line 2 column 7"},
      {s, R"({"model":null})", "invalid type: null, expected a string at line 1 column 10"},
      {s, R"({"baseUrl":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {s, "{} x", "trailing characters at line 1 column 4"},
      {s, "{}{}", "trailing characters at line 1 column 3"},
      {s, R"({"model":"m",})", "trailing comma at line 1 column 14"},
      {s, R"({"model":"m")", "EOF while parsing an object at line 1 column 12"},
      {nullptr, R"({"port":1})", "missing field `name` at line 1 column 10"},
      {nullptr, R"({"name":"n","port":65536})",
       "invalid value: integer `65536`, expected u16 at line 1 column 20"},
  };
  for (const Case& c : cases) {
    // The two shapes have different types, so the choice is made between finished error strings
    // rather than between shapes.
    std::string error = c.settings != nullptr ? read_json_object(c.text, *c.settings).error()
                                              : read_json_object(c.text, named_shape()).error();
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(JsonFileTest, ObjectsAreWrittenPrettyAndReadBack) {
  Settings in{"a\"b\\ \n/", "mod\xc3\xa9l"};
  auto text = write_json_object(in, settings_shape());
  ASSERT_TRUE(text.ok());
  // Keys follow the order in which the shape lists them, indented by two spaces, with no newline
  // at the end. Quote, backslash and newline are escaped; the slash and the UTF-8 bytes of é go
  // out as they are.
  EXPECT_EQ(*text, "{\n  \"baseUrl\": \"a\\\"b\\\\ \\n/\",\n  \"model\": \"mod\xc3\xa9l\"\n}");
  auto back = read_json_object(*text, settings_shape());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->base_url, in.base_url);
  EXPECT_EQ(back->model, in.model);

  auto named = write_json_object(Named{"n", 22}, named_shape());
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(*named, "{\n  \"name\": \"n\",\n  \"port\": 22\n}");
}

TEST(JsonFileTest, WriterRefusesTextThatIsNotUtf8) {
  // A lone c3 starts a two-byte sequence that never ends. The first field is valid, so the error
  // has to name the second.
  auto text = write_json_object(Settings{"ok", "bad \xc3"}, settings_shape());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "the field `model` is not valid UTF-8");
}

}  // namespace
}  // namespace quarnel
