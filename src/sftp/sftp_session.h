// Opening an SFTP session on a live terminal session's SSH connection: a
// fresh session channel with the "sftp" subsystem, turned into the client's
// byte stream, then the client's handshake. The shell channel is not touched.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "lib/app_error.h"
#include "sftp/sftp_client.h"
#include "sftp/sftp_transport.h"
#include "ssh/connection.h"
#include "ssh/ssh_state.h"

namespace quarnel::sftp {

inline constexpr std::chrono::milliseconds kChannelOpenLimit{30'000};

// An SSH channel as the client's stream. Closing sends end of file and close
// on the channel and frees it.
class ChannelTransport : public SftpTransport {
 public:
  explicit ChannelTransport(std::shared_ptr<SshChannel> channel) : channel_(std::move(channel)) {}

  asio::awaitable<Result<std::size_t, std::string>> read_some(std::span<std::uint8_t> buf) override;
  asio::awaitable<Result<Unit, std::string>> write_all(std::span<const std::uint8_t> data) override;
  asio::awaitable<void> close() override;

 private:
  std::shared_ptr<SshChannel> channel_;
};

// Must be awaited on the strand that will use the session. Fails with
// "session not found" (Ssh) before any network activity when the id is not
// in the table (or there is no table).
asio::awaitable<AppResult<SftpSession>> open_sftp_session(std::shared_ptr<SshState> state,
                                                          std::string session_id,
                                                          SftpClientOptions options = {});

}  // namespace quarnel::sftp
