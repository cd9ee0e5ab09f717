// The ai_config.json reader on any valid UTF-8 text (the settings check that
// first). Settings it accepts must come back the same through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/ai_config_file.h"
#include "lib/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!quarnel::is_valid_utf8(text)) return 0;
  auto config = quarnel::parse_ai_config_file(text);
  if (!config) return 0;
  auto written = quarnel::write_ai_config_file(*config);
  if (!written) std::abort();
  auto again = quarnel::parse_ai_config_file(*written);
  if (!again || again->base_url != config->base_url || again->model != config->model) {
    std::abort();
  }
  return 0;
}
