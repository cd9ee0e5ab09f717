// The text form of ai_config.json: the strict reader and the pretty writer of
// the two settings that live in the file (the key never does).
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace quarnel {

struct AiConfigFile {
  std::string base_url;
  std::string model;
};

// Reads the file's text (valid UTF-8). Both keys may be absent (empty
// texts); other keys are skipped. The error is the reader's description with
// its line and column.
Result<AiConfigFile, std::string> parse_ai_config_file(std::string_view text);

// "{\n  \"baseUrl\": …,\n  \"model\": …\n}" with no line break at the end.
Result<std::string, std::string> write_ai_config_file(const AiConfigFile& config);

}  // namespace quarnel
