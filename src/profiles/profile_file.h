// The text form of profiles.json: a strict reader and the pretty writer.
// Pure functions over text; where the file lives and how it is replaced is
// the profile store's business.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "profiles/profile_store.h"

namespace quarnel {

// Reads the text of a profiles file. The error is the reader's description
// followed by " at line N column M" (1-based; columns count characters).
// Expects valid UTF-8; checking that is the caller's job.
Result<std::vector<Profile>, std::string> parse_profiles_file(std::string_view text);

// The file text for a list: "[]" when empty, otherwise pretty-printed with
// two-space indentation, keys in field order, keyPath only when present, and
// no line break at the end. Fails when a field is not valid UTF-8.
Result<std::string, std::string> write_profiles_file(const std::vector<Profile>& profiles);

}  // namespace quarnel
