// Where the update requests go: the update server, a build setting, and the
// endpoint rule every request URL must pass before it is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quarnel {

inline constexpr std::string_view kUpdateUserAgent = "Quarnel-Shell/0.1.36";
inline constexpr std::chrono::seconds kUpdateRequestLimit{8};

struct UpdateServer {
  std::string host;
  std::uint16_t port = 443;
  std::string ca_file;  // tests only: the certificates to trust
};

// What a check uses from outside: the server and the clock (whole Unix
// seconds, 0 before 1970). Tests replace both.
struct UpdateCheckSettings {
  UpdateServer server;
  std::function<std::int64_t()> clock;
};

// The build's server (QUARNEL_UPDATE_HOST, _PORT, _CA_FILE) and the system
// clock; nothing is read at run time.
UpdateCheckSettings build_update_settings();

// "https://<host>[:<port>]<path>", the port only when it is not 443.
std::string update_url(const UpdateServer& server, std::string_view path);

// True only for "https://" followed by exactly `host` (up to the first ":"
// or "/" or the end); what follows the host is not examined.
bool is_allowed_endpoint(std::string_view url, std::string_view host);

}  // namespace quarnel
