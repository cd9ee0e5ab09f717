// Argument readers of the command interface. Each reads one named argument
// of a call and, when it cannot, gives the exact text the page receives:
// "invalid args `<key>` for command `<command>`: <detail>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/invoke.h"

namespace quarnel {

template <class T>
using ArgResult = Result<T, std::string>;

// The full argument error text for a detail.
std::string arg_error(const Invoke& call, std::string_view key, std::string_view detail);

// Describes a JSON value the way the readers' type errors do ("string \"x\"",
// "integer `5`", "null", ...).
std::string describe_json_value(const json& value);
std::string invalid_type(const json& found, std::string_view expected);

// A value read as a sequence of bytes (each an integer 0..255); the detail of
// what is wrong otherwise. read_bytes_arg reads an argument with it, a record
// parser a field.
Result<std::vector<std::uint8_t>, std::string> parse_bytes(const json& value);

// A record's required field; the detail ("missing field `name`") when absent.
Result<const json*, std::string> required_field(const json& record, std::string_view key);

// The value of a key; null when the key is absent (or the arguments are not
// an object).
const json* read_arg_value(const Invoke& call, std::string_view key);

ArgResult<std::string> read_string_arg(const Invoke& call, std::string_view key);
ArgResult<std::optional<std::string>> read_optional_string_arg(const Invoke& call,
                                                               std::string_view key);
ArgResult<bool> read_bool_arg(const Invoke& call, std::string_view key);
ArgResult<std::optional<bool>> read_optional_bool_arg(const Invoke& call, std::string_view key);
ArgResult<std::uint32_t> read_u32_arg(const Invoke& call, std::string_view key);
ArgResult<std::vector<std::uint8_t>> read_bytes_arg(const Invoke& call, std::string_view key);

// Overwrites the page's copy of a secret inside the call's arguments (a
// string argument of that key), once it has been read.
void wipe_string_arg(Invoke& call, std::string_view key);

// A record argument read by its owner's parser, which returns the detail of
// what is wrong with the value.
template <class Parse>
auto read_record_arg(const Invoke& call, std::string_view key, Parse parse)
    -> ArgResult<typename decltype(parse(std::declval<const json&>()))::value_type_t> {
  const json* value = read_arg_value(call, key);
  if (value == nullptr) {
    return fail(arg_error(call, key,
                          "command " + call.command + " missing required key " + std::string(key)));
  }
  auto parsed = parse(*value);
  if (!parsed) return fail(arg_error(call, key, parsed.error()));
  return std::move(parsed).value();
}

// The same for a record that may be left out: absent or null gives none.
template <class Parse>
auto read_optional_record_arg(const Invoke& call, std::string_view key, Parse parse) -> ArgResult<
    std::optional<typename decltype(parse(std::declval<const json&>()))::value_type_t>> {
  using Value = typename decltype(parse(std::declval<const json&>()))::value_type_t;
  const json* value = read_arg_value(call, key);
  if (value == nullptr || value->is_null()) return std::optional<Value>{};
  auto parsed = parse(*value);
  if (!parsed) return fail(arg_error(call, key, parsed.error()));
  return std::optional<Value>(std::move(parsed).value());
}

}  // namespace quarnel
