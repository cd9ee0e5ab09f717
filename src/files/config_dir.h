// The per-user folder of the program's files.
#pragma once

#include <filesystem>

#include "lib/app_error.h"

namespace quarnel {

// The folder; looked up on every call and never created here.
AppResult<std::filesystem::path> app_config_dir();

// The user's home folder (on Linux $HOME, else the user database's entry);
// empty when it cannot be found.
std::filesystem::path user_home_dir();

}  // namespace quarnel
