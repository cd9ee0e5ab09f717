#include "sftp/sftp_transfer.h"

#include "sftp/local_file.h"
#include "sftp/sftp_file.h"

namespace quarnel::sftp {

namespace {

// The remote writer as a copy destination: flushing is its shutdown.
struct RemoteSink {
  RemoteFileWriter& file;
  asio::awaitable<SftpResult<std::size_t>> write(std::span<const std::uint8_t> data) {
    return file.write(data);
  }
  asio::awaitable<SftpResult<Unit>> flush() { return file.shutdown(); }
};

}  // namespace

std::string upload_remote_path(std::string_view remote_dir, std::string_view file_name) {
  while (!remote_dir.empty() && remote_dir.back() == '/') remote_dir.remove_suffix(1);
  std::string out(remote_dir);
  out += '/';
  out += file_name;
  return out;
}

asio::awaitable<AppResult<Unit>> download_file(SftpClient& client, std::string remote_path,
                                               std::string local_path) {
  auto handle = co_await client.open(remote_path, open_flag::kRead);
  if (!handle) co_return fail(AppError::sftp(handle.error().text()));
  RemoteFileReader remote(client.shared_from_this(), std::move(*handle));
  // The first answer decides whether the file can be read at all, before the
  // local file is created.
  auto primed = co_await remote.prime();
  if (!primed) co_return fail(AppError::sftp(primed.error().text()));

  auto local = co_await LocalFile::create(std::move(local_path));
  if (!local) co_return fail(std::move(local).error());
  auto copied = co_await stream_copy(remote, *local);
  if (!copied) {
    // The local file keeps every byte received so far, also those still in
    // the writer's buffer; the copy's error is the answer.
    (void)co_await local->flush();
    co_return fail(std::move(copied).error());
  }
  auto closed = co_await local->close();
  if (!closed) co_return fail(AppError::io(closed.error()));
  co_return Unit{};
}

asio::awaitable<AppResult<Unit>> upload_file(SftpClient& client, std::string local_path,
                                             std::string remote_path) {
  auto local = co_await LocalFile::open_read(std::move(local_path));
  if (!local) co_return fail(std::move(local).error());
  const std::uint32_t flags = open_flag::kWrite | open_flag::kCreate | open_flag::kTruncate;
  auto handle = co_await client.open(remote_path, flags);
  if (!handle) co_return fail(AppError::sftp(handle.error().text()));
  RemoteFileWriter remote(client.shared_from_this(), std::move(*handle));
  RemoteSink sink{remote};
  auto copied = co_await stream_copy(*local, sink);
  if (!copied) co_return fail(std::move(copied).error());
  co_return Unit{};
}

}  // namespace quarnel::sftp
