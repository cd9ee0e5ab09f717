// An SFTP transport over POSIX descriptors (pipes or one socket), for tests
// that talk to a server process or to a peer of their own.
#pragma once

#include <asio/posix/stream_descriptor.hpp>
#include <optional>

#include "sftp/sftp_transport.h"

namespace quarnel::test {

class StreamTransport : public sftp::SftpTransport {
 public:
  // in and out may be the same socket (pass out = -1).
  StreamTransport(asio::any_io_executor ex, int in_fd, int out_fd);

  asio::awaitable<Result<std::size_t, std::string>> read_some(std::span<std::uint8_t> buf) override;
  asio::awaitable<Result<Unit, std::string>> write_all(std::span<const std::uint8_t> data) override;
  asio::awaitable<void> close() override;

 private:
  asio::posix::stream_descriptor in_;
  std::optional<asio::posix::stream_descriptor> out_;
};

}  // namespace quarnel::test
