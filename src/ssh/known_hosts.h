// The known-hosts store: server host keys met so far, one OpenSSH
// known-hosts line per host and key ("host algorithm base64"). Plain and
// hashed ("|1|salt|hash") host fields, comma-separated patterns with "*" and
// "?" wildcards and "!" negation are read. A "@revoked" line refuses its key
// for its hosts, whatever other lines say; "@cert-authority" lines (and any
// other marker) are skipped. Lines are only ever appended, whole, under an
// exclusive lock on the file, so two connects meeting the same new host at
// once neither tear a line nor both record different keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"

namespace quarnel {

struct HostKey {
  std::string algorithm;  // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::string base64;     // the public key blob
};

enum class HostKeyVerdict {
  Known,     // a line for this host and port holds this key
  Recorded,  // the host and port were unknown; a line was appended
  Changed,   // the host and port are known with other keys only
  Revoked,   // a "@revoked" line for this host and port holds this key
  Busy,      // another holder kept the file locked until the deadline
};

// The host field as written: the host, or "[host]:port" when the port is not 22.
std::string known_hosts_host_field(const std::string& host, std::uint16_t port);

// What the store's text says of a key for a host field: Revoked, Known or
// Changed; none when no line is for that host.
std::optional<HostKeyVerdict> known_hosts_verdict(std::string_view text,
                                                  std::string_view host_field, const HostKey& key);

// The key algorithms of the store's lines for a host field, in file order,
// each once. Marker lines ("@revoked", "@cert-authority") name none.
std::vector<std::string> known_hosts_key_types(std::string_view text, std::string_view host_field);

// Reads the store (a missing file is empty) and accepts, records or refuses
// the key. Blocking; creates the file and its folder when recording. The
// file's lock is waited for only until the deadline (then Busy).
AppResult<HostKeyVerdict> check_host_key(
    const std::filesystem::path& file, const std::string& host, std::uint16_t port,
    const HostKey& key,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace quarnel
