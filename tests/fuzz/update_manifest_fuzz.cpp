// The update manifest as the server sends it (any bytes), and the version
// texts it carries: a manifest that parses holds a version text, and the
// order of two versions never says both are newer than each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/manifest.h"

namespace {

void check_versions(std::string_view text) {
  const std::size_t half = text.size() / 2;
  const std::string_view a = text.substr(0, half);
  const std::string_view b = text.substr(half);
  const auto ab = quarnel::version_greater(a, b);
  const auto ba = quarnel::version_greater(b, a);
  if (ab == quarnel::VersionOrder::yes && ba != quarnel::VersionOrder::no) std::abort();
  if ((ab == quarnel::VersionOrder::unknown) != (ba == quarnel::VersionOrder::unknown)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quarnel::parse_version(text);
  check_versions(text);
  auto manifest = quarnel::parse_manifest(text);
  if (!manifest) return 0;
  if (!quarnel::parse_version(manifest->latest_version)) std::abort();
  (void)quarnel::newer_release(*manifest, manifest->latest_version);
  (void)quarnel::newer_release(*manifest, "");
  return 0;
}
