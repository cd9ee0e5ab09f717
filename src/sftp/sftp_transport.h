// The byte stream an SFTP client talks over: an SSH channel in the program,
// pipes or a socket in tests. The client calls read_some from its reader task
// and write_all from its writer task, possibly at the same time, always on the
// client's own executor.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lib/result.h"

namespace quarnel::sftp {

class SftpTransport {
 public:
  virtual ~SftpTransport() = default;
  // Reads what has arrived (waiting for at least one byte); 0 means the peer
  // ended the stream.
  virtual asio::awaitable<Result<std::size_t, std::string>> read_some(
      std::span<std::uint8_t> buf) = 0;
  // Writes every byte, waiting for room as needed.
  virtual asio::awaitable<Result<Unit, std::string>> write_all(
      std::span<const std::uint8_t> data) = 0;
  // Ends the sending side (the peer sees end of file) and releases the
  // stream; a read in progress ends. Called once, after the last write.
  virtual asio::awaitable<void> close() = 0;
};

}  // namespace quarnel::sftp
