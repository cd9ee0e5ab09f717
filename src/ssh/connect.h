// Connecting: from a profile to a running shell session in the table.
//
// The steps (each only after the ones before it succeeded): settle the user
// name; open the transport under one time limit (resolve, try each address in
// order, identification, first key exchange, host-key check); authenticate;
// open the shell channel with its pseudo-terminal; register the session and
// start its I/O task.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "lib/events.h"
#include "profiles/profile_store.h"
#include "ssh/connection.h"
#include "ssh/connection_core.h"
#include "ssh/ssh_state.h"

namespace quarnel {

using Resolver = std::function<Result<std::vector<asio::ip::tcp::endpoint>, AppError>(
    const std::string& host, std::uint16_t port)>;

struct ConnectOptions {
  // Covers resolution, the TCP connects, identification, the first key
  // exchange and the host-key check. After authentication the same limit
  // again covers opening the shell channel and the server's replies to the
  // pseudo-terminal and shell requests.
  std::chrono::milliseconds connect_limit{15000};
  detail::KeepAlive keepalive;
  // The known-hosts file; empty means `known_hosts` in the per-user folder.
  std::filesystem::path known_hosts;
  // Name resolution; empty means the system resolver (on the blocking pool).
  Resolver resolve;
  // The output flow-control limit, in unacknowledged output bytes.
  std::uint64_t output_limit = OutputFlow::kDefaultLimit;
};

// Reads a stored secret by profile id.
using SecretSource =
    std::function<AppResult<std::optional<std::string>>(std::string_view profile_id)>;

// Wipes a secret text the caller holds (a password, a pass phrase) when it
// goes out of scope, also the residue that a move leaves in the buffer of a
// short text.
class SecretWipe {
 public:
  explicit SecretWipe(std::optional<std::string>& secret) : secret_(secret) {}
  ~SecretWipe();
  SecretWipe(const SecretWipe&) = delete;
  SecretWipe& operator=(const SecretWipe&) = delete;

 private:
  std::optional<std::string>& secret_;
};

// The user name of step 2: the typed name trimmed, else the profile's.
std::string settle_username(const std::optional<std::string>& typed, const Profile& profile);

// The system resolver: every address of the name, in the resolver's order.
Result<std::vector<asio::ip::tcp::endpoint>, AppError> system_resolve(const std::string& host,
                                                                      std::uint16_t port);

// Opens the transport to host:port: the connection stands, its host key is
// checked and the keep-alive runs.
asio::awaitable<AppResult<std::shared_ptr<SshConnection>>> open_transport(
    const std::string& host, std::uint16_t port, const ConnectOptions& options);

// Everything after the profile lookup: gives the new session id.
asio::awaitable<AppResult<std::string>> connect_profile(Profile profile,
                                                        std::optional<std::string> username,
                                                        std::optional<std::string> password,
                                                        SecretSource secrets,
                                                        ConnectOptions options, EventSink* events,
                                                        std::shared_ptr<SshState> state);

// The command's body: looks the profile up and reads secrets from the store.
asio::awaitable<AppResult<std::string>> connect_session(std::string profile_id,
                                                        std::optional<std::string> username,
                                                        std::optional<std::string> password,
                                                        EventSink* events,
                                                        std::shared_ptr<SshState> state);

}  // namespace quarnel
