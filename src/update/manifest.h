// The update manifest and version texts: what the check takes from the
// server's JSON and how it decides whether there is an offer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/invoke.h"

namespace quarnel {

inline constexpr std::size_t kMaxManifestBytes = 65536;

struct UpdateManifest {
  std::string latest_version;
  std::string release_date;
  std::string notes_zh;
  std::string notes_en;

  bool operator==(const UpdateManifest&) const = default;
};

// One to four "."-joined parts of ASCII digits, no leading zero (except "0"
// itself), each fitting 64 bits; none for any other text.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

enum class VersionOrder { yes, no, unknown };
// Whether a is newer than b, missing parts counting as 0; unknown when either
// is not a version text.
VersionOrder version_greater(std::string_view a, std::string_view b);

// The notes member under `language` when it is a string, else "".
std::string pick_release_notes(const json& notes, std::string_view language);

// schema_version the integer 1, latest_version a version text, release_notes
// present; none for any other text (nesting deeper than the program's JSON
// limit included).
std::optional<UpdateManifest> parse_manifest(std::string_view text);

// The manifest when its version is newer than the running one and than the
// ignored one (when one is set); none otherwise.
std::optional<UpdateManifest> newer_release(const UpdateManifest& manifest,
                                            std::string_view ignored_version);

}  // namespace quarnel
