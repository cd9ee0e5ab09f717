// Runs one credential-store operation and prints its outcome, so a test can
// run it in a fresh process with another environment (libsecret keeps its
// bus connection for the life of a process).
//   secret_store_probe get|set|delete USER [SECRET]
#include <cstdio>
#include <cstring>
#include <string>

#include "files/secret_store.h"

int main(int argc, char** argv) {
  using namespace quarnel;
  if (argc < 3) return 2;
  const std::string op = argv[1];
  const std::string user = argv[2];
  std::string out;
  if (op == "get") {
    auto r = secret_get(user);
    out = !r ? format_app_error(r.error()) : (r->has_value() ? "present" : "none");
  } else if (op == "set" && argc == 4) {
    auto r = secret_set(user, argv[3]);
    out = r ? "ok" : format_app_error(r.error());
  } else if (op == "delete") {
    auto r = secret_delete(user);
    out = r ? "ok" : format_app_error(r.error());
  } else {
    return 2;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}
