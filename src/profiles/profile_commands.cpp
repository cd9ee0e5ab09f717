// The profile commands: the profile store joined with the credential store,
// where each profile's secret lives under the profile's id.
#include "profiles/profile_commands.h"

#include "lib/app_error.h"
#include "lib/args.h"
#include "lib/unicode_text.h"
#include "lib/uuid.h"
#include "lib/wipe.h"
#include "profiles/profile_input.h"
#include "profiles/profile_secret.h"
#include "profiles/profile_store.h"

namespace quarnel::commands {

namespace {

// An indent of -1 puts everything on one line. The replace handler turns ill-formed UTF-8 in a
// string into U+FFFD; the default handler would throw from dump instead.
std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Whether the credential store answers a secret for the id; a failed read
// counts as none. The secret itself is wiped at once.
bool has_secret(const std::string& id) {
  // A reserved id also ends up here as "no secret", because profile_secret_get answers an empty
  // optional for it.
  auto secret = profile_secret_get(id);
  if (!secret || !secret->has_value()) return false;
  wipe_text(**secret);
  return true;
}

// The checks made before the file is touched.
AppResult<Unit> validate(const ProfileInput& input) {
  // Tested on the trimmed text, since build_profile stores it trimmed: a name of three spaces
  // would otherwise be saved as an empty one.
  if (trim_white_space(input.name).empty() || trim_white_space(input.host).empty()) {
    return fail(AppError::config("name and host are required"));
  }
  if (input.auth_type != "password" && input.auth_type != "privateKey") {
    return fail(AppError::config("invalid auth_type: " + input.auth_type));
  }
  // Its secret would be another entry's (the AI key's).
  if (is_reserved_profile_id(input.id)) return fail(reserved_profile_id(input.id));
  return Unit{};
}

Profile build_profile(const ProfileInput& input) {
  Profile p;
  // An empty id means a new profile. The id made here reaches the caller only through the returned
  // Profile.
  p.id = input.id.empty() ? new_uuid_v4() : input.id;
  p.name = std::string(trim_white_space(input.name));
  p.host = std::string(trim_white_space(input.host));
  p.port = input.port;
  p.username = std::string(trim_white_space(input.username));
  p.auth_type = input.auth_type;
  // Trimming only decides whether there is a path at all: "  " counts as none, while " /k" is kept
  // with its leading space.
  if (input.key_path && !trim_white_space(*input.key_path).empty()) p.key_path = input.key_path;
  return p;
}

// Replaces the first profile with the same id in place, or appends.
void put_profile(std::vector<Profile>& profiles, const Profile& profile) {
  for (Profile& p : profiles) {
    if (p.id == profile.id) {
      p = profile;
      return;
    }
  }
  profiles.push_back(profile);
}

// The profile list is written before the secret, so a failing credential store returns an error
// although the profile itself is already saved. Saving again with the same id replaces that entry;
// with an empty id it would append another under a fresh id.
AppResult<Profile> save_profile_body(const ProfileInput& input,
                                     const std::optional<std::string>& secret) {
  if (auto ok = validate(input); !ok) return fail(std::move(ok).error());
  auto profiles = load_profiles();
  if (!profiles) return fail(std::move(profiles).error());
  Profile profile = build_profile(input);
  put_profile(*profiles, profile);
  if (auto saved = save_profiles(*profiles); !saved) return fail(std::move(saved).error());
  // An absent or empty secret leaves a stored one as it is, so a profile can be edited without
  // entering its secret again.
  if (secret && !secret->empty()) {
    if (auto stored = profile_secret_set(profile.id, *secret); !stored) {
      return fail(std::move(stored).error());
    }
  }
  return profile;
}

// An unknown id is no error: nothing is erased, the list is written back unchanged and the
// secret's deletion is still attempted. The secret goes last, so a failed write of the list leaves
// it in place.
AppResult<Unit> delete_profile_body(const std::string& id) {
  auto profiles = load_profiles();
  if (!profiles) return fail(std::move(profiles).error());
  std::erase_if(*profiles, [&](const Profile& p) { return p.id == id; });
  if (auto saved = save_profiles(*profiles); !saved) return fail(std::move(saved).error());
  return profile_secret_delete(id);
}

}  // namespace

// Asks the credential store once per profile, so the time taken grows with the list. Only the
// hasSecret flag goes into the answer, not the secret.
CommandResult list_profiles(Invoke&) {
  auto profiles = load_profiles();
  if (!profiles) return fail(error_to_string(std::move(profiles).error()));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Profile& p : *profiles) {
    nlohmann::ordered_json summary = profile_to_json(p);
    summary["hasSecret"] = has_secret(p.id);
    out.push_back(std::move(summary));
  }
  return compact(out);
}

CommandResult save_profile(Invoke& call) {
  auto input = read_record_arg(call, "input", parse_profile_input);
  if (!input) return fail(std::move(input).error());
  auto secret = read_optional_string_arg(call, "secret");
  if (!secret) return fail(std::move(secret).error());
  auto saved = save_profile_body(*input, *secret);
  // Both wipes come before the result is looked at, so a failed save clears this copy and the
  // call's argument too.
  if (*secret) wipe_text(**secret);
  wipe_string_arg(call, "secret");
  if (!saved) return fail(error_to_string(std::move(saved).error()));
  return compact(profile_to_json(*saved));
}

CommandResult delete_profile(Invoke& call) {
  auto id = read_string_arg(call, "id");
  if (!id) return fail(std::move(id).error());
  if (auto done = delete_profile_body(*id); !done) {
    return fail(error_to_string(std::move(done).error()));
  }
  // The answer is JSON text, so "no value" is the word null.
  return std::string("null");
}

}  // namespace quarnel::commands
