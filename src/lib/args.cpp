/*
 * Turns the named arguments of a call into typed values or into a complete error text. The
 * required readers go through read_required, and the optional ones use read_arg_value directly and
 * take an absent key and a JSON null alike as no value. Helpers that judge a bare value return
 * only the detail, and the readers wrap it with arg_error, so parse_bytes can serve record fields
 * as well. Pointers passed between these functions point into the JSON they were given, so it must
 * stay alive and unchanged while they are in use.
 */
#include "lib/args.h"

#include "lib/wipe.h"

namespace quarnel {

std::string arg_error(const Invoke& call, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += call.command;
  out += "`: ";
  out += detail;
  return out;
}

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + to_json_text(value) + "`";
    case json::value_t::string:
      // The string goes through the JSON writer, so it appears quoted and escaped, and ill-formed
      // UTF-8 is replaced rather than throwing.
      return "string " + to_json_text(value);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

namespace {

// For a value of the right type that is out of range, where invalid_type covers the wrong type:
// 256 read as a byte gives "invalid value: integer `256`, expected u8".
std::string invalid_value(const json& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string missing_key(const Invoke& call, std::string_view key) {
  return "command " + call.command + " missing required key " + std::string(key);
}

// A required value: present and not absent.
ArgResult<const json*> read_required(const Invoke& call, std::string_view key) {
  // Only an absent key fails here. A JSON null is returned like other values, so the caller's type
  // check reports it as "invalid type: null".
  const json* value = read_arg_value(call, key);
  if (value == nullptr) return fail(arg_error(call, key, missing_key(call, key)));
  return value;
}

// Checks that an integer value lies in [0, max]; the detail of what is wrong.
std::optional<std::string> check_unsigned(const json& v, std::uint64_t max,
                                          std::string_view type_name) {
  // True for signed and unsigned integers but not for floats, so 5.0 is reported as a wrong type
  // even though it is whole.
  if (v.is_number_integer()) {
    // A non-negative number may be held as signed (a value built in code
    // rather than parsed); only its value counts.
    if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return invalid_value(v, type_name);
    // Negative numbers are already gone, so the conversion to unsigned cannot wrap one into a
    // large value.
    if (v.get<std::uint64_t>() > max) return invalid_value(v, type_name);
    return std::nullopt;
  }
  return invalid_type(v, type_name);
}

}  // namespace

const json* read_arg_value(const Invoke& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it != call.args.end() ? &*it : nullptr;
}

ArgResult<std::string> read_string_arg(const Invoke& call, std::string_view key) {
  auto value = read_required(call, key);
  if (!value) return fail(std::move(value).error());
  if (!(*value)->is_string()) return fail(arg_error(call, key, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

ArgResult<std::optional<std::string>> read_optional_string_arg(const Invoke& call,
                                                               std::string_view key) {
  const json* value = read_arg_value(call, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return fail(arg_error(call, key, invalid_type(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

ArgResult<bool> read_bool_arg(const Invoke& call, std::string_view key) {
  auto value = read_required(call, key);
  if (!value) return fail(std::move(value).error());
  if (!(*value)->is_boolean()) {
    return fail(arg_error(call, key, invalid_type(**value, "a boolean")));
  }
  return (*value)->get<bool>();
}

ArgResult<std::optional<bool>> read_optional_bool_arg(const Invoke& call, std::string_view key) {
  const json* value = read_arg_value(call, key);
  if (value == nullptr || value->is_null()) return std::optional<bool>{};
  if (!value->is_boolean()) return fail(arg_error(call, key, invalid_type(*value, "a boolean")));
  return std::optional<bool>(value->get<bool>());
}

ArgResult<std::uint32_t> read_u32_arg(const Invoke& call, std::string_view key) {
  auto value = read_required(call, key);
  if (!value) return fail(std::move(value).error());
  if (auto bad = check_unsigned(**value, 0xFFFFFFFFull, "u32")) {
    return fail(arg_error(call, key, *bad));
  }
  return static_cast<std::uint32_t>((*value)->get<std::uint64_t>());
}

Result<std::vector<std::uint8_t>, std::string> parse_bytes(const json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const json& element : value) {
    // The first bad element ends the read, and its detail does not give the position.
    if (auto bad = check_unsigned(element, 255, "u8")) return fail(std::move(*bad));
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
  }
  return bytes;
}

Result<const json*, std::string> required_field(const json& record, std::string_view key) {
  // find gives end() on a value that is not an object, so such a record is reported as missing the
  // field.
  auto it = record.find(key);
  if (it == record.end()) return fail("missing field `" + std::string(key) + "`");
  return &*it;
}

ArgResult<std::vector<std::uint8_t>> read_bytes_arg(const Invoke& call, std::string_view key) {
  auto value = read_required(call, key);
  if (!value) return fail(std::move(value).error());
  auto bytes = parse_bytes(**value);
  if (!bytes) return fail(arg_error(call, key, bytes.error()));
  return std::move(bytes).value();
}

void wipe_string_arg(Invoke& call, std::string_view key) {
  if (!call.args.is_object()) return;
  auto it = call.args.find(key);
  // get_ref reaches the string stored in the arguments; get would return a copy and leave the
  // original text in place. Strings returned earlier by the readers are separate copies and are
  // not touched.
  if (it != call.args.end() && it->is_string()) wipe_text(it->get_ref<std::string&>());
}

}  // namespace quarnel
