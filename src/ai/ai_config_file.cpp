/*
 * Converts the settings between a struct and JSON text. Reader and writer share one shape that
 * ties each key to its member, so the two directions cannot disagree on names.
 */
#include "ai/ai_config_file.h"

#include "lib/json_file.h"

namespace quarnel {

namespace {

const JsonShape<AiConfigFile>& ai_config_shape() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const JsonShape<AiConfigFile> shape =
      JsonShape<AiConfigFile>("struct AiConfigFile")
          .text("baseUrl", &AiConfigFile::base_url, JsonPresence::may_be_absent)
          .text("model", &AiConfigFile::model, JsonPresence::may_be_absent);
  return shape;
}

}  // namespace

Result<AiConfigFile, std::string> parse_ai_config_file(std::string_view text) {
  return read_json_object(text, ai_config_shape());
}

Result<std::string, std::string> write_ai_config_file(const AiConfigFile& config) {
  auto text = write_json_object(config, ai_config_shape());
  if (!text) return fail(std::string("an AI setting is not valid UTF-8"));
  return text;
}

}  // namespace quarnel
