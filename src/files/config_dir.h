// The per-user folder of the program's files.
#pragma once

#include <filesystem>

#include "lib/app_error.h"

namespace quarnel {

// The folder; looked up on every call and never created here.
AppResult<std::filesystem::path> app_config_dir();

}  // namespace quarnel
