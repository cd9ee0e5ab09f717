/*
 * Parses JSON text straight into a record's members and writes records back as indented JSON, both
 * steered by the shape's table of fields. For reading, a Reader moves the cursor pos_ forward
 * through the text, looks each key up in the shape, reads the value by the field's kind into a
 * Value and hands that to the field's store. The first failure is put in error_ and passed up as
 * false, which ends the read. Writing goes the other way, from each field's load through
 * value_text to append_object.
 */
#include "lib/json_file.h"

#include <charconv>
#include <cstdio>

#include "lib/json_limits.h"
#include "lib/unicode_text.h"

namespace quarnel {

namespace json_shape {

namespace {

// Nesting deeper than this is refused, so a hostile file cannot exhaust the
// stack through the values of unknown keys.
constexpr int kMaxDepth = kMaxJsonDepth;

// A scalar as the reader met it, kept for its description in type errors.
struct Number {
  bool is_integer = false;
  bool negative = false;
  std::optional<std::uint64_t> magnitude;  // none when it does not fit
  std::string_view text;
};

class Reader {
 public:
  // Keeps a view and a reference, so the text and the shape must outlive the Reader.
  Reader(std::string_view text, const Shape& shape) : s_(text), shape_(shape) {}

  Result<Unit, std::string> read_object_file(void* record) {
    skip_ws();
    // read_record peeks without testing for the end, so an empty or blank text has to be caught
    // here.
    if (at_end()) return fail(error_at("EOF while parsing a value", pos_));
    if (!read_record(record, 1)) return fail(error_);
    return end_of_file();
  }

  Result<Unit, std::string> read_list_file(const std::function<void*()>& add) {
    if (!read_list(add)) return fail(error_);
    return end_of_file();
  }

 private:
  Result<Unit, std::string> end_of_file() {
    skip_ws();
    if (!at_end()) return fail(error_at("trailing characters", pos_));
    return Unit{};
  }

  // ---- errors ----

  bool set_error(std::string message, std::size_t at) {
    error_ = error_at(std::move(message), at);
    return false;
  }

  std::string error_at(std::string message, std::size_t at) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') ++line, line_start = i + 1;
    }
    std::size_t column = 0;
    // At the end of the text there is no character to include, so the column is that of the last
    // one, or 0 on an empty line.
    const std::size_t last = at < s_.size() ? at + 1 : s_.size();
    for (std::size_t i = line_start; i < last; ++i) {
      // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out makes a multi-byte
      // character one column.
      if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++column;
    }
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  // ---- lexing ----

  bool at_end() const { return pos_ >= s_.size(); }
  // Has no bounds check; the caller must know that at_end() is false.
  char peek() const { return s_[pos_]; }

  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  bool read_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return set_error("EOF while parsing a string", pos_);
      const char c = peek();
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return set_error("invalid escape", pos_);
      }
      // The digits come highest first: "00e9" goes 0, 0, 14, then 14 * 16 + 9 = 233.
      out = out * 16 + digit;
      ++pos_;
    }
    return true;
  }

  // `cp` must not be a lone surrogate, because the conversion's result is dereferenced untested;
  // read_unicode_escape refuses those first. Above 0xFFFF the character is split into a UTF-16
  // pair: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    std::u16string units;
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    out += *utf16_to_utf8(units);
  }

  // \uXXXX, with a surrogate pair joined into one character.
  bool read_unicode_escape(std::string& out) {
    // The cursor is already past the `u`, so two back is the backslash, where a lone trailing
    // surrogate is reported.
    const std::size_t start = pos_ - 2;
    std::uint32_t unit;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return set_error("lone trailing surrogate in hex escape", start);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Near the end of the text substr gives a shorter view, which compares unequal, so a cut-off
      // pair is reported as a lone surrogate and not as EOF.
      if (s_.substr(pos_, 2) != "\\u") {
        return set_error("lone leading surrogate in hex escape", pos_ - 1);
      }
      pos_ += 2;
      std::uint32_t low;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        return set_error("lone leading surrogate in hex escape", pos_ - 1);
      }
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  bool read_escape(std::string& out) {
    if (at_end()) return set_error("EOF while parsing a string", pos_);
    const char c = s_[pos_++];
    switch (c) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return read_unicode_escape(out);
      default:
        return set_error("invalid escape", pos_ - 1);
    }
  }

  // At the opening quotation mark; leaves pos_ after the closing one.
  bool read_string(std::string& out) {
    ++pos_;
    for (;;) {
      if (at_end()) return set_error("EOF while parsing a string", pos_);
      const char c = s_[pos_++];
      if (c == '"') return true;
      // The escape is consumed whole here, so an escaped quotation mark does not end the string at
      // the test above.
      if (c == '\\') {
        if (!read_escape(out)) return false;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        // Raw line breaks and tabs land here too; inside a string they must be written as escapes.
        // The unsigned cast keeps bytes from 0x80 up out of this branch where char is signed.
        return set_error("control character (\\u0000-\\u001F) found while parsing a string",
                         pos_ - 1);
      } else {
        out.push_back(c);
      }
    }
  }

  // Leaves error_ alone on failure; read_number reports the position.
  bool read_digits(std::size_t& count) {
    count = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_, ++count;
    return count > 0;
  }

  // Expects the cursor on a minus sign or a digit. It follows the JSON grammar, so "01", "-", "1."
  // and "1e" are refused, and what follows the number is left for the caller to judge.
  bool read_number(Number& n) {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_, n.negative = true;
    std::size_t digits = 0;
    // A leading zero must stand alone, so "01" fails at the 1 while "0" and "0.5" go on.
    if (!at_end() && peek() == '0') {
      ++pos_;
      if (!at_end() && peek() >= '0' && peek() <= '9') return set_error("invalid number", pos_);
    } else if (!read_digits(digits)) {
      return set_error("invalid number", pos_);
    }
    n.is_integer = true;
    if (!at_end() && peek() == '.') {
      ++pos_;
      n.is_integer = false;
      if (!read_digits(digits)) return set_error("invalid number", pos_);
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      n.is_integer = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!read_digits(digits)) return set_error("invalid number", pos_);
    }
    n.text = s_.substr(start, pos_ - start);
    // An integer above the 64-bit range makes from_chars report an error, and magnitude stays
    // none. The number is still valid JSON: skip_value accepts it, and read_u16 can quote its text
    // when refusing it.
    if (n.is_integer) {
      std::string_view mag = n.negative ? n.text.substr(1) : n.text;
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(mag.data(), mag.data() + mag.size(), v);
      if (ec == std::errc() && end == mag.data() + mag.size()) n.magnitude = v;
    }
    return true;
  }

  bool read_literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) {
      // Finds how far the word matches, to tell a cut-off text from a wrong one: "nul" at the end
      // of the text is an EOF error, while "nuxl" fails at the x.
      std::size_t k = 0;
      while (k < word.size() && pos_ + k < s_.size() && s_[pos_ + k] == word[k]) ++k;
      if (pos_ + k >= s_.size()) return set_error("EOF while parsing a value", s_.size());
      return set_error("expected ident", pos_ + k);
    }
    pos_ += word.size();
    return true;
  }

  // ---- values ----

  static std::string describe_number(const Number& n) {
    if (n.is_integer) return "integer `" + std::string(n.text) + "`";
    return "floating point `" + std::string(n.text) + "`";
  }

  // Reads a value that has the wrong type for where it stands and records
  // "invalid type: <what it is>, expected <what was wanted>" at its start.
  bool wrong_type(std::string_view expected) {
    // Returns false on every path. A scalar is read to its end so that the message can quote it,
    // and a malformed one reports its own error instead. A list or object is named from its
    // bracket without being read. The start is kept because reading moves pos_.
    const std::size_t start = pos_;
    std::string found;
    const char c = peek();
    if (c == '[') {
      found = "sequence";
    } else if (c == '{') {
      found = "map";
    } else if (c == '"') {
      std::string text;
      if (!read_string(text)) return false;
      found = "string ";
      // Escapes the decoded text again, so a line break in it cannot break up the message.
      append_json_string(found, text);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (!read_number(n)) return false;
      found = describe_number(n);
    } else if (c == 't' || c == 'f') {
      if (!read_literal(c == 't' ? "true" : "false")) return false;
      found = std::string("boolean `") + (c == 't' ? "true" : "false") + "`";
    } else if (c == 'n') {
      if (!read_literal("null")) return false;
      found = "null";
    } else {
      return set_error("expected value", start);
    }
    return set_error("invalid type: " + found + ", expected " + std::string(expected), start);
  }

  // Reads and drops any value (the value of a key the reader does not know).
  bool skip_value(int depth) {
    if (at_end()) return set_error("EOF while parsing a value", pos_);
    const char c = peek();
    if (c == '[' || c == '{') {
      // `depth` counts the containers already open. A bracket met at depth 127 opens level 128 and
      // is accepted; one met at depth 128 is refused.
      if (depth >= kMaxDepth) return set_error("recursion limit exceeded", pos_);
      return c == '[' ? skip_array(depth + 1) : skip_object(depth + 1);
    }
    if (c == '"') {
      // Dropped strings and numbers go through the same readers as kept ones, so a bad escape
      // under an unknown key still fails the file.
      std::string ignored;
      return read_string(ignored);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number ignored;
      return read_number(ignored);
    }
    if (c == 't') return read_literal("true");
    if (c == 'f') return read_literal("false");
    if (c == 'n') return read_literal("null");
    return set_error("expected value", pos_);
  }

  bool skip_array(int depth) {
    ++pos_;
    skip_ws();
    if (!at_end() && peek() == ']') return ++pos_, true;
    for (;;) {
      skip_ws();
      if (!skip_value(depth)) return false;
      if (!after_element(']', "list")) return false;
      // Nested containers set closed_ as well, but after_element has just reset it for this list,
      // so it must be read before another element is.
      if (closed_) return true;
    }
  }

  bool skip_object(int depth) {
    ++pos_;
    skip_ws();
    if (!at_end() && peek() == '}') return ++pos_, true;
    for (;;) {
      std::string key;
      if (!read_key(key)) return false;
      if (!skip_value(depth)) return false;
      if (!after_element('}', "object")) return false;
      if (closed_) return true;
    }
  }

  // After an element of a list or a member of an object: a comma (then not
  // the closing bracket) or the closing bracket, which sets closed_.
  bool after_element(char close, std::string_view what) {
    skip_ws();
    closed_ = false;
    if (at_end()) return set_error("EOF while parsing " + article(what), pos_);
    if (peek() == close) {
      ++pos_;
      closed_ = true;
      return true;
    }
    if (peek() != ',') {
      return set_error(std::string("expected `,` or `") + close + "`", pos_);
    }
    ++pos_;
    skip_ws();
    // Reported at the bracket: "[1,]" gives column 4. If the text ends after the comma this
    // returns true, and the next read reports the EOF.
    if (!at_end() && peek() == close) return set_error("trailing comma", pos_);
    return true;
  }

  static std::string article(std::string_view what) {
    return (what == "object" ? "an " : "a ") + std::string(what);
  }

  // A member's key and its colon; leaves pos_ at the value. key_end_ is the
  // offset of the key's closing quotation mark.
  bool read_key(std::string& key) {
    skip_ws();
    if (at_end()) return set_error("EOF while parsing an object", pos_);
    if (peek() != '"') return set_error("key must be a string", pos_);
    if (!read_string(key)) return false;
    // Saved now because pos_ moves on past the colon; read_member uses it to place a duplicate
    // field error.
    key_end_ = pos_ - 1;
    skip_ws();
    if (at_end()) return set_error("EOF while parsing an object", pos_);
    if (peek() != ':') return set_error("expected `:`", pos_);
    ++pos_;
    skip_ws();
    // The value readers peek at once, so they rely on this test.
    if (at_end()) return set_error("EOF while parsing a value", pos_);
    return true;
  }

  // ---- records ----

  bool read_list(const std::function<void*()>& add) {
    skip_ws();
    if (at_end()) return set_error("EOF while parsing a value", pos_);
    if (peek() != '[') return wrong_type("a sequence");
    ++pos_;
    skip_ws();
    if (!at_end() && peek() == ']') return ++pos_, true;
    for (;;) {
      skip_ws();
      if (at_end()) return set_error("EOF while parsing a value", pos_);
      // The record is appended before it is read, so a failure leaves a partly filled one at the
      // end of the list. Its address is used just for this call, so a later append may move the
      // records. Depth 2 counts the list and the record.
      if (!read_record(add(), 2)) return false;
      if (!after_element(']', "list")) return false;
      if (closed_) return true;
    }
  }

  bool read_text(std::string& out) {
    if (peek() != '"') return wrong_type("a string");
    return read_string(out);
  }

  bool read_u16(std::uint16_t& out) {
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9')) return wrong_type("u16");
    const std::size_t start = pos_;
    Number n;
    if (!read_number(n)) return false;
    // Goes by spelling and not by value: "1.0" and "1e2" are refused although they are whole
    // numbers.
    if (!n.is_integer) {
      return set_error("invalid type: " + describe_number(n) + ", expected u16", start);
    }
    // "-0" is accepted as 0. "-1", "65536" and an integer too large for 64 bits all become an
    // invalid value error.
    const bool zero = n.magnitude && *n.magnitude == 0;
    if ((n.negative && !zero) || !n.magnitude || *n.magnitude > 65535) {
      return set_error("invalid value: " + describe_number(n) + ", expected u16", start);
    }
    out = static_cast<std::uint16_t>(*n.magnitude);
    return true;
  }

  bool read_text_or_null(std::optional<std::string>& out) {
    // An n can begin no value but null, so a misspelt word gets the literal's error; other wrong
    // values get read_text's "expected a string".
    if (peek() == 'n') {
      if (!read_literal("null")) return false;
      out.reset();
      return true;
    }
    std::string text;
    if (!read_text(text)) return false;
    out = std::move(text);
    return true;
  }

  // Reads the value of a field of the shape into its member.
  bool read_field(const Field& field, void* record) {
    // The alternative emplaced must be the one the field's store takes out, so a new kind needs a
    // case here and a matching type in JsonShape. The member is written only after a successful
    // read.
    Value value;
    bool ok = false;
    switch (field.kind) {
      case Kind::text:
        ok = read_text(value.emplace<std::string>());
        break;
      case Kind::text_or_null:
        ok = read_text_or_null(value.emplace<std::optional<std::string>>());
        break;
      case Kind::u16:
        ok = read_u16(value.emplace<std::uint16_t>());
        break;
    }
    if (ok) field.store(record, std::move(value));
    return ok;
  }

  // The index of the key's field in the shape; none for a key it lacks.
  std::optional<std::size_t> field_of(std::string_view key) const {
    // Compares the decoded key byte for byte, so a key spelt with escapes matches and one in a
    // different case does not.
    for (std::size_t i = 0; i < shape_.fields.size(); ++i) {
      if (shape_.fields[i].key == key) return i;
    }
    return std::nullopt;
  }

  // One member of a record: a field of the shape (once only) or a skipped
  // unknown key.
  bool read_member(void* record, int depth, std::vector<bool>& seen) {
    std::string key;
    if (!read_key(key)) return false;
    const auto f = field_of(key);
    // Unknown keys are not tracked, so they may repeat.
    if (!f) return skip_value(depth);
    // Tested before the value is read, so a repeated key cannot overwrite the value already
    // stored.
    if (seen[*f]) return set_error("duplicate field `" + key + "`", key_end_);
    seen[*f] = true;
    return read_field(shape_.fields[*f], record);
  }

  // At a value that should be a record; `depth` counts it.
  bool read_record(void* record, int depth) {
    if (peek() != '{') return wrong_type(shape_.expected);
    ++pos_;
    // One flag per field, in the order of shape_.fields, and fresh for each record of a list.
    std::vector<bool> seen(shape_.fields.size(), false);
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++pos_;
    } else {
      for (;;) {
        if (!read_member(record, depth, seen)) return false;
        if (!after_element('}', "object")) return false;
        if (closed_) break;
      }
    }
    // Runs for "{}" as well. With several fields missing, the first in the shape's order is named,
    // at the closing brace. A null counts as seen.
    for (std::size_t i = 0; i < shape_.fields.size(); ++i) {
      const Field& field = shape_.fields[i];
      if (!seen[i] && field.presence == JsonPresence::required) {
        return set_error("missing field `" + std::string(field.key) + "`", pos_ - 1);
      }
    }
    return true;
  }

  std::string_view s_;
  const Shape& shape_;
  // Offset of the next unread byte.
  std::size_t pos_ = 0;
  std::size_t key_end_ = 0;
  // Answer of the latest after_element call; valid until the next one.
  bool closed_ = false;
  std::string error_;
};

// A field's value as JSON text; none for an absent optional text.
Result<std::optional<std::string>, std::string> value_text(const Field& field, Value&& value) {
  // Digits need neither quotation marks nor a UTF-8 check.
  if (auto* number = std::get_if<std::uint16_t>(&value)) return {std::to_string(*number)};
  std::optional<std::string> text;
  if (auto* plain = std::get_if<std::string>(&value)) text = std::move(*plain);
  if (auto* maybe = std::get_if<std::optional<std::string>>(&value)) text = std::move(*maybe);
  // This is success with nothing to write; append_object then leaves the key out.
  if (!text) return std::optional<std::string>();
  if (!is_valid_utf8(*text)) {
    return fail("the field `" + std::string(field.key) + "` is not valid UTF-8");
  }
  std::string out;
  append_json_string(out, *text);
  return std::optional<std::string>(std::move(out));
}

}  // namespace

// On failure the record may hold the fields read before the error, so the caller should drop it.
Result<Unit, std::string> read_object(std::string_view text, const Shape& shape, void* record) {
  return Reader(text, shape).read_object_file(record);
}

Result<Unit, std::string> read_list(std::string_view text, const Shape& shape,
                                    const std::function<void*()>& add) {
  return Reader(text, shape).read_list_file(add);
}

Result<Unit, std::string> append_object(std::string& out, const Shape& shape, const void* record,
                                        int indent) {
  // The members are collected before anything is written: a field that fails leaves `out`
  // untouched, and the last comma can be placed once absent fields are gone.
  std::vector<std::pair<std::string_view, std::string>> members;
  for (const Field& field : shape.fields) {
    auto text = value_text(field, field.load(record));
    if (!text) return fail(std::move(text).error());
    if (*text) members.emplace_back(field.key, std::move(**text));
  }
  if (members.empty()) return out += "{}", Unit{};
  // With indent 2 the members stand at four spaces and the closing brace at two. The opening brace
  // gets no indent here, since the caller has already written it.
  const std::string inner(static_cast<std::size_t>(indent) + 2, ' ');
  out += "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += inner;
    append_json_string(out, members[i].first);
    out += ": ";
    out += members[i].second;
    out += i + 1 < members.size() ? ",\n" : "\n";
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += "}";
  return Unit{};
}

}  // namespace json_shape

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed and UTF-8
        // text would be escaped byte by byte.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace quarnel
