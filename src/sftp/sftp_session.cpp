#include "sftp/sftp_session.h"

namespace quarnel::sftp {

asio::awaitable<Result<std::size_t, std::string>> ChannelTransport::read_some(
    std::span<std::uint8_t> buf) {
  co_return co_await channel_->read_some(buf);
}

asio::awaitable<Result<Unit, std::string>> ChannelTransport::write_all(
    std::span<const std::uint8_t> data) {
  co_return co_await channel_->write_all(data);
}

asio::awaitable<void> ChannelTransport::close() { co_await channel_->close(); }

asio::awaitable<AppResult<SftpSession>> open_sftp_session(std::shared_ptr<SshState> state,
                                                          std::string session_id,
                                                          SftpClientOptions options) {
  auto connection = session_connection(*state, session_id);
  if (!connection) co_return fail(AppError::ssh("session not found"));
  // A server that never answers the subsystem request fails as one that
  // never answers the client's first request: after the request limit, with
  // the client's time-out.
  auto channel = co_await connection->open_subsystem_channel("sftp", kChannelOpenLimit,
                                                             options.request_timeout);
  // From here on the session works through its channel alone.
  connection.reset();
  if (!channel) {
    if (is_channel_open_timeout(channel.error())) {
      co_return fail(AppError::ssh("sftp channel open timed out"));
    }
    if (is_subsystem_reply_timeout(channel.error())) {
      co_return fail(AppError::sftp(SftpError::timeout().text()));
    }
    co_return fail(std::move(channel).error());
  }
  auto transport = std::make_shared<ChannelTransport>(std::move(*channel));
  auto client = co_await SftpClient::start(std::move(transport), options);
  if (!client) co_return fail(std::move(client).error());
  co_return SftpSession(std::move(*client));
}

}  // namespace quarnel::sftp
