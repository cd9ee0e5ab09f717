/*
 * Supplies the server settings fixed at build time, builds request URLs from them and tests a
 * URL's scheme and host before a request goes out.
 */
#include "update/update_server.h"

#include "update/utc_time.h"

#ifndef QUARNEL_UPDATE_HOST
#error "the build sets QUARNEL_UPDATE_HOST"
#endif
#ifndef QUARNEL_UPDATE_PORT
// With this default update_url leaves the port out.
#define QUARNEL_UPDATE_PORT 443
#endif
#ifndef QUARNEL_UPDATE_CA_FILE
#define QUARNEL_UPDATE_CA_FILE ""
#endif

namespace quarnel {

UpdateCheckSettings build_update_settings() {
  return {{QUARNEL_UPDATE_HOST, QUARNEL_UPDATE_PORT, QUARNEL_UPDATE_CA_FILE}, clock_seconds};
}

std::string update_url(const UpdateServer& server, std::string_view path) {
  // Appended (GCC 12: see the root CMakeLists.txt).
  std::string url("https://");
  url += server.host;
  if (server.port != 443) {
    url += ':';
    url += std::to_string(server.port);
  }
  url += path;
  return url;
}

bool is_allowed_endpoint(std::string_view url, std::string_view host) {
  if (url.size() < 8 || url.substr(0, 8) != "https://") return false;
  const std::string_view rest = url.substr(8);
  return rest.substr(0, rest.find_first_of(":/")) == host;
}

}  // namespace quarnel
