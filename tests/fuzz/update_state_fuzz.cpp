// The update.json reader on any valid UTF-8 text (the loader checks that
// first). A state it reads must come back the same through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/unicode_text.h"
#include "update/update_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!quarnel::is_valid_utf8(text)) return 0;
  const quarnel::UpdateState state = quarnel::parse_update_state(text);
  auto written = quarnel::write_update_state(state);
  if (!written || quarnel::parse_update_state(*written) != state) std::abort();
  return 0;
}
