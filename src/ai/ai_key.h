// The credential-store entry of the AI service key: written by
// ai_save_config, tested by ai_get_config, read by ai_chat.
#pragma once

#include <string_view>

namespace quarnel {

inline constexpr std::string_view kAiKeyUser = "ai-api-key";

}  // namespace quarnel
