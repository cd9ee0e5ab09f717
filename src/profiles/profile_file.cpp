#include "profiles/profile_file.h"

#include "lib/json_file.h"

namespace quarnel {

namespace {

// The fields of a profile in the file, in the order they are written. The
// port may be absent (22); keyPath may be absent or null (none), and is
// written only when present.
const JsonShape<Profile>& profile_shape() {
  static const JsonShape<Profile> shape =
      JsonShape<Profile>("a profile object")
          .text("id", &Profile::id)
          .text("name", &Profile::name)
          .text("host", &Profile::host)
          .u16("port", &Profile::port, JsonPresence::may_be_absent)
          .text("username", &Profile::username)
          .text("authType", &Profile::auth_type)
          .text_or_null("keyPath", &Profile::key_path);
  return shape;
}

}  // namespace

Result<std::vector<Profile>, std::string> parse_profiles_file(std::string_view text) {
  return read_json_list(text, profile_shape());
}

Result<std::string, std::string> write_profiles_file(const std::vector<Profile>& profiles) {
  auto text = write_json_list(profiles, profile_shape());
  if (!text) return fail(std::string("a profile field is not valid UTF-8"));
  return text;
}

}  // namespace quarnel
