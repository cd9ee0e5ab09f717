// The AI settings: the base URL and model in ai_config.json in the per-user
// folder, and whether the credential store holds the key. Nothing is kept
// between calls; the key itself is never read back here.
#pragma once

#include <optional>
#include <string>

#include "lib/app_error.h"

namespace quarnel {

struct AiConfigView {
  std::string base_url;
  std::string model;
  bool has_key = false;
};

// The body of ai_get_config. No file (or one whose metadata cannot be read)
// gives empty texts; the folder is not created.
AppResult<AiConfigView> load_ai_config();

// The body of ai_save_config: writes the trimmed settings in one step, then
// stores the trimmed key when one that is not empty is given.
AppResult<Unit> save_ai_config(const std::string& base_url, const std::string& model,
                               const std::optional<std::string>& api_key);

// {"baseUrl":…,"model":…,"hasKey":…}, compact, keys in this order.
std::string ai_config_view_json(const AiConfigView& view);

}  // namespace quarnel
