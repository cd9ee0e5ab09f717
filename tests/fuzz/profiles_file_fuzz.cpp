// The profiles.json reader on any text the store could read from disk (valid
// UTF-8, as the store checks first). A list it accepts must come back the
// same through the writer and the reader again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/unicode_text.h"
#include "profiles/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!quarnel::is_valid_utf8(text)) return 0;
  auto profiles = quarnel::parse_profiles_file(text);
  if (!profiles) return 0;
  auto written = quarnel::write_profiles_file(*profiles);
  if (!written) std::abort();
  auto again = quarnel::parse_profiles_file(*written);
  if (!again) std::abort();
  auto rewritten = quarnel::write_profiles_file(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
