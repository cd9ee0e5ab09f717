/*
 * Streams a remote file in order over requests that overlap on the wire. The reader sends reads
 * ahead at rising offsets, awaits them oldest first and hands out the bytes of one answer at a
 * time. The writer gathers data into chunks and collects their answers in sending order, so a
 * failed write may show up only in a later write or in shutdown. A caller therefore needs
 * shutdown's result to know that every write was accepted.
 */
#include "sftp/sftp_file.h"

#include <algorithm>
#include <cstring>

#include "sftp/gather.h"

namespace quarnel::sftp {

// ---- reader ----

RemoteFileReader::RemoteFileReader(std::shared_ptr<SftpClient> client, std::string handle)
    : client_(std::move(client)), handle_(std::move(handle)) {}

RemoteFileReader::~RemoteFileReader() {
  drop_in_flight();
  client_->close_nowait(handle_);
}

void RemoteFileReader::drop_in_flight() {
  for (InFlight& f : in_flight_) client_->abandon(f.pending);
  in_flight_.clear();
}

// Tops up to window_ requests, each starting where the last one ended: with a chunk of 100 and a
// window of 4, the first call asks for offsets 0, 100, 200 and 300.
void RemoteFileReader::fill() {
  const auto chunk = static_cast<std::uint32_t>(client_->read_chunk());
  while (!eof_ && in_flight_.size() < window_) {
    in_flight_.push_back({next_offset_, chunk, client_->send_read(handle_, next_offset_, chunk)});
    next_offset_ += chunk;
  }
}

asio::awaitable<SftpResult<Unit>> RemoteFileReader::next_block() {
  fill();
  // Both callers check eof_ first and window_ starts at 4, so fill leaves at least one request
  // here to take.
  InFlight f = std::move(in_flight_.front());
  in_flight_.pop_front();
  auto reply = co_await client_->wait(f.pending);
  if (!reply) co_return fail(std::move(reply).error());
  if (reply->type() == packet::kStatus) {
    PacketReader r = reply->body();
    if (r.u32() == status::kEof && r.ok()) {
      eof_ = true;
      drop_in_flight();
      co_return Unit{};
    }
    co_return fail(SftpClient::reply_error(*reply));
  }
  if (reply->type() != packet::kData) co_return fail(SftpError::unexpected_packet());
  PacketReader r = reply->body();
  auto data = r.bytes();
  if (!r.ok() || data.size() > f.len) co_return fail(SftpError::other("malformed packet"));
  if (data.empty()) co_return fail(SftpError::other("empty read answer"));
  if (data.size() < f.len) {
    // A short answer: the rest of its range is asked for again, so the
    // answers already in flight for later offsets are dropped.
    drop_in_flight();
    // If 100 bytes were asked for at offset 200 and 60 came, reading resumes at 260.
    next_offset_ = f.offset + data.size();
  } else {
    window_ = std::min(window_ * 2, SftpClient::kMaxInFlight);
  }
  // The data is a view into the reply's packet, so its position is kept as an index, worked out
  // before the reply moves into current_.
  const auto at = static_cast<std::size_t>(data.data() - reply->packet.data());
  current_ = std::move(*reply);
  pos_ = at;
  end_ = at + data.size();
  co_return Unit{};
}

asio::awaitable<SftpResult<Unit>> RemoteFileReader::prime() {
  if (pos_ == end_ && !eof_) {
    auto r = co_await next_block();
    if (!r) co_return fail(std::move(r).error());
  }
  co_return Unit{};
}

asio::awaitable<SftpResult<std::size_t>> RemoteFileReader::read(std::span<std::uint8_t> out) {
  while (pos_ == end_) {
    if (eof_) co_return std::size_t{0};
    auto r = co_await next_block();
    if (!r) co_return fail(std::move(r).error());
  }
  const std::size_t n = std::min(out.size(), end_ - pos_);
  std::memcpy(out.data(), current_.packet.data() + pos_, n);
  pos_ += n;
  co_return n;
}

// ---- writer ----

RemoteFileWriter::RemoteFileWriter(std::shared_ptr<SftpClient> client, std::string handle)
    : client_(std::move(client)), handle_(std::move(handle)) {}

RemoteFileWriter::~RemoteFileWriter() {
  if (closed_) return;
  for (auto& p : in_flight_) client_->abandon(p);
  client_->close_nowait(handle_);
}

asio::awaitable<SftpResult<std::size_t>> RemoteFileWriter::write(
    std::span<const std::uint8_t> data) {
  auto pass_on = [this] { return send_chunk(); };
  co_return co_await gather<SftpError>(chunk_, client_->write_chunk(), data, pass_on);
}

asio::awaitable<SftpResult<Unit>> RemoteFileWriter::complete_front() {
  auto p = std::move(in_flight_.front());
  in_flight_.pop_front();
  auto reply = co_await client_->wait(std::move(p));
  if (!reply) co_return fail(std::move(reply).error());
  co_return SftpClient::expect_ok(*reply);
}

asio::awaitable<SftpResult<Unit>> RemoteFileWriter::send_chunk() {
  while (in_flight_.size() >= SftpClient::kMaxInFlight) {
    auto done = co_await complete_front();
    if (!done) co_return fail(std::move(done).error());
  }
  // offset_ is this chunk's start until the packet is built; then it moves on by the chunk's size,
  // which has to be read before the clear.
  in_flight_.push_back(client_->send(SftpClient::write_packet(handle_, offset_, chunk_)));
  offset_ += chunk_.size();
  chunk_.clear();
  co_return Unit{};
}

asio::awaitable<SftpResult<Unit>> RemoteFileWriter::shutdown() {
  if (!chunk_.empty()) {
    auto sent = co_await send_chunk();
    if (!sent) co_return fail(std::move(sent).error());
  }
  while (!in_flight_.empty()) {
    auto done = co_await complete_front();
    if (!done) co_return fail(std::move(done).error());
  }
  // Set before the close is sent, so the destructor does not send a second one; after the early
  // returns above it stays false, and the destructor abandons what is left and closes the handle.
  closed_ = true;
  co_return co_await client_->close(handle_);
}

}  // namespace quarnel::sftp
