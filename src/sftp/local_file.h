// The local side of a transfer: a file opened, read, written and closed on
// the runtime's blocking pool, never on an I/O worker. Reads and writes go
// through a buffer of its own so the pool is visited once per 256 KiB, not
// once per small copy.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "lib/result.h"

namespace quarnel::sftp {

class LocalFile {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  // Both open regular files only: a directory is refused with EISDIR, any
  // other kind (a FIFO, a device) with "not a regular file", without
  // blocking on it.
  // Created for writing: made when missing, cut to length zero when present.
  static asio::awaitable<AppResult<LocalFile>> create(std::string path);
  // Opened for reading only.
  static asio::awaitable<AppResult<LocalFile>> open_read(std::string path);

  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&&) = delete;
  LocalFile(const LocalFile&) = delete;
  // Closes the descriptor on the blocking pool if close() was not awaited.
  ~LocalFile();

  // The failure texts are the operating system's message.
  asio::awaitable<Result<std::size_t, std::string>> read(std::span<std::uint8_t> out);
  asio::awaitable<Result<std::size_t, std::string>> write(std::span<const std::uint8_t> data);
  // Waits until every byte handed to write() is written to the file.
  asio::awaitable<Result<Unit, std::string>> flush();
  asio::awaitable<Result<Unit, std::string>> close();

 private:
  explicit LocalFile(int fd) : fd_(fd) {}

  int fd_ = -1;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;  // reading: the next unread byte of buf_
  bool eof_ = false;
};

// The file name an upload gives its remote file: the last component of a
// local path, or none when the path ends without a name (empty, "..", a root
// or a drive alone) or the name is not valid UTF-8. With Windows syntax "\"
// also separates components and a leading drive ("C:") is no name.
std::optional<std::string> local_file_name(std::string_view path, bool windows_syntax);
// The same with this platform's syntax.
std::optional<std::string> local_file_name(std::string_view path);

}  // namespace quarnel::sftp
