// Answers one ai_get_config in a fresh process, so a test can run it with a
// credential store that cannot be reached (libsecret keeps its bus
// connection for the life of a process). Prints the answer or the error.
#include <cstdio>

#include "ai/ai_settings.h"

int main() {
  using namespace quarnel;
  auto view = load_ai_config();
  std::string out = view ? ai_config_view_json(*view) : "ERR:" + format_app_error(view.error());
  std::fputs(out.c_str(), stdout);
  return 0;
}
