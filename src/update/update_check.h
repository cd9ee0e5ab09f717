// The update check: the manifest request (conditional on the stored entity
// tag), the throttle of automatic checks, the offer and the daily ping. The
// answer is the UpdateInfo JSON text; the check never fails.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "update/update_server.h"

namespace quarnel {

asio::awaitable<std::string> run_update_check(bool manual, std::string ui_language,
                                              UpdateCheckSettings settings);

}  // namespace quarnel
