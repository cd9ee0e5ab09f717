// Whole-file copies between a local path and a remote one over an SFTP
// session. The local file is touched only through LocalFile (blocking pool).
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "sftp/sftp_client.h"

namespace quarnel::sftp {

inline constexpr std::size_t kCopyBufferSize = 8192;

// The text of a copy side's failure: the operating system's message or the
// SFTP client's text.
inline std::string copy_error_text(const std::string& text) { return text; }
inline std::string copy_error_text(const SftpError& error) { return error.text(); }

// Copies source into sink through one zero-filled 8 KiB buffer until the
// source ends, then flushes the sink; gives the number of bytes copied.
// Failures of either side become the Io kind with their text.
template <class Source, class Sink>
asio::awaitable<AppResult<std::uint64_t>> stream_copy(Source& source, Sink& sink) {
  std::array<std::uint8_t, kCopyBufferSize> buf{};
  std::uint64_t total = 0;
  for (;;) {
    auto got = co_await source.read(buf);
    if (!got) co_return fail(AppError::io(copy_error_text(got.error())));
    if (*got == 0) break;
    std::span<const std::uint8_t> rest(buf.data(), *got);
    while (!rest.empty()) {
      auto put = co_await sink.write(rest);
      if (!put) co_return fail(AppError::io(copy_error_text(put.error())));
      if (*put == 0) co_return fail(AppError::io("write zero byte into writer"));
      rest = rest.subspan(*put);
    }
    total += *got;
  }
  auto flushed = co_await sink.flush();
  if (!flushed) co_return fail(AppError::io(copy_error_text(flushed.error())));
  co_return total;
}

// The remote path of an upload: remoteDir without its trailing "/", then "/"
// and the file name.
std::string upload_remote_path(std::string_view remote_dir, std::string_view file_name);

// Opens remotePath for reading, then creates localPath and copies into it.
asio::awaitable<AppResult<Unit>> download_file(SftpClient& client, std::string remote_path,
                                               std::string local_path);
// Opens localPath for reading, then creates or empties remotePath and copies
// into it; the remote file is shut down (all writes and the close answered).
asio::awaitable<AppResult<Unit>> upload_file(SftpClient& client, std::string local_path,
                                             std::string remote_path);

}  // namespace quarnel::sftp
