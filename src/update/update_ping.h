// The daily usage ping, a step of a check whose manifest request succeeded:
// once per UTC date it posts the day's token; it changes only the three
// telemetry fields of the check's own copy of the state.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "update/update_server.h"
#include "update/update_state.h"

namespace quarnel {

// The compact event with its keys in ascending byte order.
std::string telemetry_event_json(const std::string& token, const std::string& ui_language);

asio::awaitable<void> run_daily_ping(UpdateState& state, std::string ui_language,
                                     UpdateCheckSettings settings);

}  // namespace quarnel
