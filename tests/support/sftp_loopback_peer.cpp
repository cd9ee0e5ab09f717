/*
 * Plays the server's side of SFTP on one end of a socket pair while a real client session uses the
 * other. open creates the pair, starts the serving thread and connects the client; serve then
 * reads length-prefixed packets, records them and sends back whatever the handler returns. The
 * handler runs on that thread, while the recorded requests are shared with the test under mu_. The
 * static builders produce the packets, and replies repeat the request's id so that the client can
 * match them.
 */
#include "support/sftp_loopback_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/this_coro.hpp>
#include <thread>

#include "support/stream_transport.h"

namespace quarnel::test {

namespace {

// A stream read may return fewer bytes than asked for, hence the loop. End of file or an error
// gives false, even partway through.
bool read_exact(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::optional<std::vector<std::uint8_t>> version, Handler handler)
    : version_(std::move(version)), handler_(std::move(handler)) {}

LoopbackPeer::~LoopbackPeer() {
  // The shutdown wakes a read blocked in serve(), so the join can finish. There is no thread if
  // open() never started one.
  hang_up();
  if (thread_) thread_->join();
}

void LoopbackPeer::hang_up() {
  std::lock_guard lock(mu_);
  // Shuts down without closing, because the serving thread may still be using the descriptor;
  // serve() alone closes it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

asio::awaitable<AppResult<sftp::SftpSession>> LoopbackPeer::open(sftp::SftpClientOptions options) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    co_return fail(AppError::io("socketpair failed"));
  }
  // Set before the thread starts, since serve() reads from it at once.
  fd_ = sv[1];
  thread_ = std::make_unique<std::thread>([this] { serve(); });
  auto ex = co_await asio::this_coro::executor;
  auto transport = std::make_shared<StreamTransport>(ex, sv[0], -1);
  auto client = co_await sftp::SftpClient::start(transport, options);
  if (!client) co_return fail(std::move(client).error());
  co_return sftp::SftpSession(std::move(*client));
}

bool LoopbackPeer::send(const std::vector<std::uint8_t>& packet) {
  const std::uint8_t* p = packet.data();
  std::size_t n = packet.size();
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would end
    // the test process.
    ssize_t put = ::send(fd_, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

void LoopbackPeer::serve() {
  for (;;) {
    std::uint8_t head[4];
    if (!read_exact(fd_, head, 4)) break;
    // The length is big-endian and counts the type byte but not these four: 00 00 01 05 means 261
    // more bytes.
    std::uint32_t len = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                        (std::uint32_t{head[2]} << 8) | head[3];
    std::vector<std::uint8_t> body(len);
    if (len == 0 || !read_exact(fd_, body.data(), len)) break;
    PeerRequest req;
    req.type = body[0];
    // The initialisation packet has no request id, so its body starts right after the type byte.
    if (req.type == sftp::packet::kInit) {
      req.id = 0;
      req.body.assign(body.begin() + 1, body.end());
    } else {
      // Other requests need at least the type byte and a four-byte id.
      if (len < 5) break;
      req.id = (std::uint32_t{body[1]} << 24) | (std::uint32_t{body[2]} << 16) |
               (std::uint32_t{body[3]} << 8) | body[4];
      req.body.assign(body.begin() + 5, body.end());
    }
    {
      // Recorded before any reply goes out, so a test that has the reply also finds the request in
      // seen().
      std::lock_guard lock(mu_);
      seen_.push_back(req);
    }
    if (req.type == sftp::packet::kInit) {
      // Without a version packet the peer stays silent but keeps reading.
      if (version_ && !send(*version_)) break;
      continue;
    }
    bool open = true;
    for (const auto& reply : handler_(req)) {
      if (reply.empty()) {
        ::shutdown(fd_, SHUT_RDWR);  // an empty packet means: hang up here
        open = false;
        break;
      }
      // Drops the remaining replies to this request only; the outer loop goes back to reading.
      if (!send(reply)) break;
    }
    if (!open) break;
  }
  eof_ = true;
  // Closing and resetting under the lock keeps hang_up() from shutting down a descriptor number
  // that has since been reused.
  std::lock_guard lock(mu_);
  ::close(fd_);
  fd_ = -1;
}

std::vector<std::uint8_t> LoopbackPeer::seen_types() {
  std::lock_guard lock(mu_);
  std::vector<std::uint8_t> out;
  for (const auto& r : seen_) out.push_back(r.type);
  return out;
}

std::vector<PeerRequest> LoopbackPeer::seen() {
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<std::uint8_t> LoopbackPeer::version(
    std::vector<std::pair<std::string, std::string>> extensions) {
  sftp::PacketWriter w(sftp::packet::kVersion, false);
  w.u32(3);
  for (auto& [name, value] : extensions) w.str(name).str(value);
  return w.finish();
}

namespace {
// Writes the type and id that begin each reply; the builders below append their fields in wire
// order.
sftp::PacketWriter reply(std::uint8_t type, std::uint32_t id) {
  sftp::PacketWriter w(type);
  w.set_id(id);
  return w;
}
}  // namespace

std::vector<std::uint8_t> LoopbackPeer::status(std::uint32_t id, std::uint32_t code,
                                               const std::string& message) {
  auto w = reply(sftp::packet::kStatus, id);
  w.u32(code).str(message).str("en");
  return w.finish();
}

std::vector<std::uint8_t> LoopbackPeer::handle(std::uint32_t id, const std::string& h) {
  auto w = reply(sftp::packet::kHandle, id);
  w.str(h);
  return w.finish();
}

std::vector<std::uint8_t> LoopbackPeer::name(
    std::uint32_t id, const std::vector<std::pair<std::string, sftp::FileAttrs>>& entries) {
  auto w = reply(sftp::packet::kName, id);
  w.u32(static_cast<std::uint32_t>(entries.size()));
  // An SFTP version 3 entry has a file name and a long listing form; the plain name fills both.
  for (const auto& [n, a] : entries) w.str(n).str(n).attrs(a);
  return w.finish();
}

std::vector<std::uint8_t> LoopbackPeer::data(std::uint32_t id, std::span<const std::uint8_t> d) {
  auto w = reply(sftp::packet::kData, id);
  w.bytes(d);
  return w.finish();
}

std::vector<std::uint8_t> LoopbackPeer::attrs(std::uint32_t id, const sftp::FileAttrs& a) {
  auto w = reply(sftp::packet::kAttrs, id);
  w.attrs(a);
  return w.finish();
}

std::vector<std::uint8_t> LoopbackPeer::limits(std::uint32_t id, std::uint64_t packet,
                                               std::uint64_t read, std::uint64_t write,
                                               std::uint64_t handles) {
  auto w = reply(sftp::packet::kExtendedReply, id);
  // The order follows OpenSSH's limits extension: packet length, read length, write length, open
  // handles.
  w.u64(packet).u64(read).u64(write).u64(handles);
  return w.finish();
}

}  // namespace quarnel::test
