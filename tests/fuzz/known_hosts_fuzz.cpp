// The known_hosts reader on any file text. The input's first line names the
// host field, algorithm and key to look up ("[host]:port algorithm base64");
// the rest is the file. A line for a plain host field appended to the file
// is always found for that host, and its algorithm among the host's key types.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ssh/known_hosts.h"

namespace {

struct Query {
  std::string host_field = "[127.0.0.1]:2222";
  quarnel::HostKey key{"ssh-ed25519",
                       "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"};
};

// "field algorithm base64" when the line has three words, else the defaults.
Query read_query(std::string_view line) {
  Query q;
  const auto first = line.find(' ');
  const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return q;
  }
  q.host_field = line.substr(0, first);
  q.key.algorithm = line.substr(first + 1, second - first - 1);
  q.key.base64 = line.substr(second + 1);
  return q;
}

// A host field as the program writes one: a name or address, maybe with a port.
bool plain_field(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

bool plain_word(std::string_view word) {
  return !word.empty() && word.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nl = input.find('\n');
  const Query q = read_query(input.substr(0, nl));
  const std::string_view text = nl == std::string_view::npos ? "" : input.substr(nl + 1);
  (void)quarnel::known_hosts_verdict(text, q.host_field, q.key);
  (void)quarnel::known_hosts_key_types(text, q.host_field);

  if (!plain_field(q.host_field) || !plain_word(q.key.algorithm) || !plain_word(q.key.base64)) {
    return 0;
  }
  std::string grown(text);
  grown += "\n" + q.host_field + " " + q.key.algorithm + " " + q.key.base64 + "\n";
  if (!quarnel::known_hosts_verdict(grown, q.host_field, q.key)) std::abort();
  const auto types = quarnel::known_hosts_key_types(grown, q.host_field);
  if (std::find(types.begin(), types.end(), q.key.algorithm) == types.end()) std::abort();
  return 0;
}
