// One SSH connection and the channels on it.
//
// A libssh session is not thread-safe, so each connection has its own
// executor: an asio strand on one of the runtime's lanes (an io_context run
// by a single thread, so that a packet is read, processed and its waiters
// resumed on that thread without hops between workers). Every libssh call on the
// connection or on one of its channels runs on that strand. The strand is
// driven by the socket's readiness (a stream_descriptor watching the libssh
// socket, with libssh in non-blocking mode) and by timers; nothing polls with
// sleeps. The public calls below may be awaited from any coroutine on the
// runtime: they hop to the connection's strand and back to the caller's
// executor. Awaited from the connection's own strand they run in place,
// without a hop.
//
// Ownership: `SshConnection` is shared (std::shared_ptr). The session table
// holds one share, a session's I/O task another, and every open
// `SshChannel` one more. When the last share goes, the connection is closed
// without a disconnect message (as when a peer simply goes away); an explicit
// disconnect with a reason is `disconnect_by_application`.
//
// This layer knows nothing of sessions, events or the page.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "lib/result.h"

namespace quarnel {

namespace detail {
class ConnectionCore;
class ChannelCore;
}  // namespace detail

class SshConnection;

// The detail of the `Ssh` error that `open_subsystem_channel` answers when its
// open limit runs out first; callers map it to their own text with
// `is_channel_open_timeout`.
inline constexpr std::string_view kChannelOpenTimedOut = "channel open timed out";
bool is_channel_open_timeout(const AppError& error);
// Likewise when the server has not answered the subsystem request within its
// reply limit (`is_subsystem_reply_timeout`).
inline constexpr std::string_view kSubsystemReplyTimedOut = "subsystem request timed out";
bool is_subsystem_reply_timeout(const AppError& error);

// One session channel on a connection, used as a byte stream (the SFTP
// subsystem, for instance). Reads give the channel's standard output; writes
// send channel data. Not for concurrent reads (or concurrent writes) from two
// coroutines at once; one reader and one writer at the same time are fine.
class SshChannel {
 public:
  ~SshChannel();  // frees the channel on its strand if close() was not awaited
  SshChannel(const SshChannel&) = delete;
  SshChannel& operator=(const SshChannel&) = delete;

  // Waits until data is available and copies up to buf.size() bytes of it.
  // 0 means end of file (the server sent EOF or closed the channel). An error
  // when the connection is gone or the library fails.
  asio::awaitable<Result<std::size_t, std::string>> read_some(std::span<std::uint8_t> buf);

  // Sends every byte as channel data, waiting on the channel's window and on
  // the socket as needed (never busy-loops). An error when the channel or the
  // connection is gone.
  asio::awaitable<Result<Unit, std::string>> write_all(std::span<const std::uint8_t> data);

  // Sends EOF and close (failures ignored) and frees the channel. Idempotent.
  asio::awaitable<void> close();

 private:
  friend class SshConnection;
  SshChannel(std::shared_ptr<SshConnection> connection, std::shared_ptr<detail::ChannelCore> core);
  std::shared_ptr<SshConnection> connection_;  // keeps the connection up
  std::shared_ptr<detail::ChannelCore> core_;
};

class SshConnection : public std::enable_shared_from_this<SshConnection> {
 public:
  explicit SshConnection(std::shared_ptr<detail::ConnectionCore> core);
  ~SshConnection();  // closes the connection on its strand (no disconnect message)
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Opens a fresh session channel and requests the named subsystem on it.
  // The open is raced against open_limit; when the limit passes first the
  // answer is AppError::ssh(kChannelOpenTimedOut). The server's reply to the
  // subsystem request is waited for at most reply_limit, else the answer is
  // AppError::ssh(kSubsystemReplyTimedOut). Library failures (channel
  // refused, subsystem refused, connection gone) answer the `SshProtocol`
  // kind with the library's text.
  asio::awaitable<AppResult<std::shared_ptr<SshChannel>>> open_subsystem_channel(
      std::string subsystem, std::chrono::milliseconds open_limit,
      std::chrono::milliseconds reply_limit);

  // Sends an SSH disconnect "by application" with the description and an
  // empty language tag, then closes the socket. Failures are ignored.
  asio::awaitable<void> disconnect_by_application(std::string description);

  // False once the connection has ended (dropped, disconnected, lost).
  bool alive() const;

  // The connection's strand. Work that talks to the connection a lot (an
  // SFTP transfer) runs here, so its channel calls need no hop.
  asio::any_io_executor executor() const;

  // For this module's own use (the shell channel, tests).
  const std::shared_ptr<detail::ConnectionCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::ConnectionCore> core_;
};

}  // namespace quarnel
