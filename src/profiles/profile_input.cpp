/*
 * Turns the loosely typed JSON of a save request into a ProfileInput, and a Profile back into
 * JSON. Each field helper tells an absent key from one of the wrong type, and parse_profile_input
 * collects their results before it decides which absent keys matter. The first problem found ends
 * the parse with its message.
 */
#include "profiles/profile_input.h"

#include "lib/args.h"

namespace quarnel {

namespace {

using json = nlohmann::json;

// The string value of a key, none when absent; the error when not a string.
Result<std::optional<std::string>, std::string> text_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

// Absent gives 22. 70000 and -1 are integers outside the range and give "invalid value"; 22.5,
// "22" and null are not integers and give "invalid type". 0 is accepted.
Result<std::uint16_t, std::string> port_field(const json& obj) {
  auto it = obj.find("port");
  if (it == obj.end()) return std::uint16_t{22};
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 65535) {
    return static_cast<std::uint16_t>(it->get<std::uint64_t>());
  }
  // Also true for unsigned numbers, which is how one above 65535 gets here.
  if (it->is_number_integer()) {
    return fail("invalid value: " + describe_json_value(*it) + ", expected u16");
  }
  return fail(invalid_type(*it, "u16"));
}

// Unlike the other fields, an explicit null is accepted here and means the same as leaving the key
// out.
Result<std::optional<std::string>, std::string> key_path_field(const json& obj) {
  auto it = obj.find("keyPath");
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  return text_field(obj, "keyPath");
}

}  // namespace

Result<ProfileInput, std::string> parse_profile_input(const json& value) {
  // Must come first: the helpers look up keys and compare with end(), which needs an object.
  if (!value.is_object()) return fail(invalid_type(value, "struct ProfileInput"));
  // Wrong types first, in field order; then the first missing required key.
  auto id = text_field(value, "id");
  if (!id) return fail(id.error());
  auto name = text_field(value, "name");
  if (!name) return fail(name.error());
  auto host = text_field(value, "host");
  if (!host) return fail(host.error());
  auto port = port_field(value);
  if (!port) return fail(port.error());
  auto username = text_field(value, "username");
  if (!username) return fail(username.error());
  auto auth_type = text_field(value, "authType");
  if (!auth_type) return fail(auth_type.error());
  auto key_path = key_path_field(value);
  if (!key_path) return fail(key_path.error());
  // Points into the locals above, so their strings may be moved out only after the loop. With
  // {"name": 5} the wrong type is reported, not the missing host.
  const std::pair<const char*, const std::optional<std::string>*> required[] = {
      {"name", &*name}, {"host", &*host}, {"username", &*username}, {"authType", &*auth_type}};
  for (const auto& [key, field] : required) {
    if (!field->has_value()) return fail("missing field `" + std::string(key) + "`");
  }
  ProfileInput input;
  // id may be left out; it then becomes the empty string, which stands for a new profile.
  input.id = id->value_or(std::string());
  // The double dereference relies on the loop above having found a value in all four required
  // fields.
  input.name = std::move(**name);
  input.host = std::move(**host);
  input.port = *port;
  input.username = std::move(**username);
  input.auth_type = std::move(**auth_type);
  input.key_path = std::move(key_path).value();
  return input;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the answer.
nlohmann::ordered_json profile_to_json(const Profile& p) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["host"] = p.host;
  out["port"] = p.port;
  out["username"] = p.username;
  out["authType"] = p.auth_type;
  if (p.key_path) out["keyPath"] = *p.key_path;
  return out;
}

}  // namespace quarnel
