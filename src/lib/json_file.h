// Strict reading and pretty writing of the program's own JSON files (a list
// of records, or one record), driven by a table of the record's fields.
//
// Reading accepts one JSON value with only space, tab, line feed and carriage
// return around it. Keys are matched exactly; a key outside the table is
// skipped with its value; a key of the table may occur once. An error is the
// reader's description followed by " at line N column M" (1-based; columns
// count characters, and an empty text is at line 1 column 0), for example
//   "missing field `host` at line 4 column 3"
//   "duplicate field `name` at line 3 column 10"
//   "invalid type: integer `7`, expected struct AiConfigFile at line 1 column 1"
//   "EOF while parsing a value at line 1 column 0"
// The text must be valid UTF-8; checking that is the caller's job.
//
// Writing: "{" and a line break, one member per line indented two spaces
// deeper than the braces ("key": value, a comma after all but the last), "}"
// with no line break after it; a list is "[]" when empty, else "[" and its
// records indented two spaces, one per line. Strings are escaped only where
// JSON requires it; other text is written as UTF-8 as it is.
//
// Usage:
//   struct AiConfigFile {
//     std::string base_url;
//     std::string model;
//   };
//   const JsonShape<AiConfigFile>& ai_config_shape() {
//     static const JsonShape<AiConfigFile> shape =
//         JsonShape<AiConfigFile>("struct AiConfigFile")
//             .text("baseUrl", &AiConfigFile::base_url, JsonPresence::may_be_absent)
//             .text("model", &AiConfigFile::model, JsonPresence::may_be_absent);
//     return shape;
//   }
//   Result<AiConfigFile, std::string> config = read_json_object(text, ai_config_shape());
//   Result<std::string, std::string> out = write_json_object(*config, ai_config_shape());
// A field that may be absent keeps the value the record is built with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/result.h"

namespace quarnel {

enum class JsonPresence { required, may_be_absent };

// The shape of a record without its C++ type; JsonShape<T> below fills it.
namespace json_shape {

// A field's value on its way between the text and the record.
using Value = std::variant<std::string, std::optional<std::string>, std::uint16_t>;

enum class Kind {
  text,          // a JSON string
  text_or_null,  // a JSON string or null; absent reads as none, none is not written
  u16,           // an integer 0..65535
};

struct Field {
  std::string_view key;
  Kind kind;
  JsonPresence presence;
  std::function<void(void* record, Value&& value)> store;
  std::function<Value(const void* record)> load;
};

struct Shape {
  std::string_view expected;  // the type error's expected text: "struct AiConfigFile"
  std::vector<Field> fields;
};

// Reads one record into `record` (a default-constructed record of the shape).
Result<Unit, std::string> read_object(std::string_view text, const Shape& shape, void* record);
// Reads a list; `add` appends a default record and answers its address.
Result<Unit, std::string> read_list(std::string_view text, const Shape& shape,
                                    const std::function<void*()>& add);
// Appends one record at `indent` spaces; fails when a text is not valid UTF-8.
Result<Unit, std::string> append_object(std::string& out, const Shape& shape, const void* record,
                                        int indent);

}  // namespace json_shape

template <class T>
class JsonShape {
 public:
  explicit JsonShape(std::string_view expected) { shape_.expected = expected; }

  JsonShape& text(std::string_view key, std::string T::*member,
                  JsonPresence presence = JsonPresence::required) {
    return add<std::string>(key, json_shape::Kind::text, presence, member);
  }
  JsonShape& text_or_null(std::string_view key, std::optional<std::string> T::*member) {
    return add<std::optional<std::string>>(key, json_shape::Kind::text_or_null,
                                           JsonPresence::may_be_absent, member);
  }
  JsonShape& u16(std::string_view key, std::uint16_t T::*member,
                 JsonPresence presence = JsonPresence::required) {
    return add<std::uint16_t>(key, json_shape::Kind::u16, presence, member);
  }

  const json_shape::Shape& erased() const { return shape_; }

 private:
  template <class V>
  JsonShape& add(std::string_view key, json_shape::Kind kind, JsonPresence presence, V T::*member) {
    shape_.fields.push_back(
        {key, kind, presence,
         [member](void* r, json_shape::Value&& v) {
           static_cast<T*>(r)->*member = std::get<V>(std::move(v));
         },
         [member](const void* r) { return json_shape::Value(static_cast<const T*>(r)->*member); }});
    return *this;
  }

  json_shape::Shape shape_;
};

// The text holds one record.
template <class T>
Result<T, std::string> read_json_object(std::string_view text, const JsonShape<T>& shape) {
  T record{};
  auto read = json_shape::read_object(text, shape.erased(), &record);
  if (!read) return fail(std::move(read).error());
  return record;
}

// The text holds a list of records; a value that is not a list is a type
// error expecting "a sequence".
template <class T>
Result<std::vector<T>, std::string> read_json_list(std::string_view text,
                                                   const JsonShape<T>& shape) {
  std::vector<T> records;
  auto read = json_shape::read_list(text, shape.erased(),
                                    [&records]() -> void* { return &records.emplace_back(); });
  if (!read) return fail(std::move(read).error());
  return records;
}

template <class T>
Result<std::string, std::string> write_json_object(const T& record, const JsonShape<T>& shape) {
  std::string out;
  auto written = json_shape::append_object(out, shape.erased(), &record, 0);
  if (!written) return fail(std::move(written).error());
  return out;
}

template <class T>
Result<std::string, std::string> write_json_list(const std::vector<T>& records,
                                                 const JsonShape<T>& shape) {
  if (records.empty()) return std::string("[]");
  std::string out = "[\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    out += "  ";
    auto written = json_shape::append_object(out, shape.erased(), &records[i], 2);
    if (!written) return fail(std::move(written).error());
    out += i + 1 < records.size() ? ",\n" : "\n";
  }
  out += "]";
  return out;
}

// A JSON string literal with only what JSON requires escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quarnel
