// Remote files as byte streams at a running offset. The reader keeps several
// read requests ahead of its consumer and the writer keeps several writes in
// flight, each bounded by the client's in-flight limit, so memory stays
// bounded whatever the file's size while the wire stays busy.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sftp/sftp_client.h"

namespace quarnel::sftp {

class RemoteFileReader {
 public:
  RemoteFileReader(std::shared_ptr<SftpClient> client, std::string handle);
  RemoteFileReader(const RemoteFileReader&) = delete;
  RemoteFileReader& operator=(const RemoteFileReader&) = delete;
  // Drops the requests in flight and sends the close without waiting.
  ~RemoteFileReader();

  // Waits for the first answer, so that a file that cannot be read (such as a
  // directory, which servers let one open) fails before anything else is done.
  asio::awaitable<SftpResult<Unit>> prime();
  // Up to out.size() bytes; 0 at the end of the file.
  asio::awaitable<SftpResult<std::size_t>> read(std::span<std::uint8_t> out);

 private:
  struct InFlight {
    std::uint64_t offset;
    std::uint32_t len;
    SftpClient::PendingPtr pending;
  };
  void fill();
  void drop_in_flight();
  asio::awaitable<SftpResult<Unit>> next_block();

  std::shared_ptr<SftpClient> client_;
  std::string handle_;
  std::deque<InFlight> in_flight_;
  std::size_t window_ = 4;  // grows to the in-flight limit as answers come
  std::uint64_t next_offset_ = 0;
  Reply current_;
  std::size_t pos_ = 0, end_ = 0;  // the unread data inside current_
  bool eof_ = false;
};

class RemoteFileWriter {
 public:
  RemoteFileWriter(std::shared_ptr<SftpClient> client, std::string handle);
  RemoteFileWriter(const RemoteFileWriter&) = delete;
  RemoteFileWriter& operator=(const RemoteFileWriter&) = delete;
  // When not shut down: the close is sent without waiting.
  ~RemoteFileWriter();

  // Takes all of data (buffering up to one request's worth).
  asio::awaitable<SftpResult<std::size_t>> write(std::span<const std::uint8_t> data);
  // Sends what is buffered, waits until every write is answered, then closes
  // the handle and waits for that answer.
  asio::awaitable<SftpResult<Unit>> shutdown();

 private:
  asio::awaitable<SftpResult<Unit>> send_chunk();
  asio::awaitable<SftpResult<Unit>> complete_front();

  std::shared_ptr<SftpClient> client_;
  std::string handle_;
  std::deque<SftpClient::PendingPtr> in_flight_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t offset_ = 0;
  bool closed_ = false;
};

}  // namespace quarnel::sftp
