/*
 * Reads an update manifest from JSON text and decides whether its release is worth offering.
 * parse_manifest refuses the text when its size, schema or version does not fit, but lets missing
 * descriptive texts become empty strings. newer_release then compares the version, number by
 * number, with the running one and the ignored one.
 */
#include "update/manifest.h"

#include <limits>

#include "lib/json_limits.h"
#include "lib/version.h"

namespace quarnel {

namespace {

std::optional<std::uint64_t> version_part(std::string_view piece) {
  // "0" is a valid part, but "01" and an empty piece are not.
  if (piece.empty() || (piece.size() > 1 && piece[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 so far, a digit 5 gives
    // exactly the 64-bit maximum and passes, while a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The result points into value and lives no longer than it does. Null means no such key or not an
// object; a key holding JSON null still gives a pointer.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

bool is_schema_one(const json* value) {
  if (value == nullptr) return false;
  // Only an integer 1 passes; the number 1.0 and the string "1" do not.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() == 1;
  return value->is_number_integer() && value->get<std::int64_t>() == 1;
}

std::string text_or_empty(const json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  std::vector<std::uint64_t> parts;
  for (;;) {
    const auto dot = text.find('.');
    auto part = version_part(text.substr(0, dot));
    // One to four parts are accepted: "1.2.3.4.5" fails at its fifth, and "1.2." fails on the
    // empty piece after the last dot.
    if (!part || parts.size() == 4) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

VersionOrder version_greater(std::string_view a, std::string_view b) {
  auto left = parse_version(a);
  auto right = parse_version(b);
  if (!left || !right) return VersionOrder::unknown;
  const std::size_t n = std::max(left->size(), right->size());
  // Missing parts count as zero, so "1.2" and "1.2.0" are equal and neither is greater. Parts
  // compare as numbers, which puts "1.10" above "1.9".
  left->resize(n, 0);
  right->resize(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if ((*left)[i] != (*right)[i])
      return (*left)[i] > (*right)[i] ? VersionOrder::yes : VersionOrder::no;
  }
  return VersionOrder::no;
}

std::string pick_release_notes(const json& notes, std::string_view language) {
  // The temporary string supplies the terminating null that a string_view need not have, and lives
  // until the lookup is done.
  return text_or_empty(member(notes, std::string(language).c_str()));
}

std::optional<UpdateManifest> parse_manifest(std::string_view text) {
  if (text.size() > kMaxManifestBytes) return std::nullopt;
  auto value = parse_bounded(text);
  if (!value || !is_schema_one(member(*value, "schema_version"))) return std::nullopt;
  const json* latest = member(*value, "latest_version");
  if (latest == nullptr || !latest->is_string() || !parse_version(latest->get<std::string>()))
    return std::nullopt;
  const json* notes = member(*value, "release_notes");
  // The key must be present, but notes of another type or without a language only give empty
  // texts.
  if (notes == nullptr) return std::nullopt;
  return UpdateManifest{latest->get<std::string>(), text_or_empty(member(*value, "release_date")),
                        pick_release_notes(*notes, "zh-CN"), pick_release_notes(*notes, "en-US")};
}

std::optional<UpdateManifest> newer_release(const UpdateManifest& manifest,
                                            std::string_view ignored_version) {
  if (version_greater(manifest.latest_version, kAppVersion) != VersionOrder::yes)
    return std::nullopt;
  // Ignoring 1.4.0 hides 1.4.0 and anything older, while 1.4.1 is offered again. An unknown order
  // counts as not newer.
  if (!ignored_version.empty() &&
      version_greater(manifest.latest_version, ignored_version) != VersionOrder::yes)
    return std::nullopt;
  return manifest;
}

}  // namespace quarnel
