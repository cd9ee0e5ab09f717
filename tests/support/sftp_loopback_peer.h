// A scripted SFTP server of the tests' own, over a socket pair, for what the
// OpenSSH server never sends: entries without times, no answer at all, odd
// packets, short reads, small limits. The test gives the version answer and
// a handler that turns each request into the packets to send back (none: no
// answer; an empty packet: hang up).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sftp/sftp_client.h"
#include "sftp/sftp_wire.h"

namespace quarnel::test {

struct PeerRequest {
  std::uint8_t type;
  std::uint32_t id;
  std::vector<std::uint8_t> body;  // after the id
  sftp::PacketReader reader() const { return sftp::PacketReader(body); }
};

class LoopbackPeer : public std::enable_shared_from_this<LoopbackPeer> {
 public:
  using Handler = std::function<std::vector<std::vector<std::uint8_t>>(const PeerRequest&)>;

  // version: the packet that answers the initialisation; none never answers.
  LoopbackPeer(std::optional<std::vector<std::uint8_t>> version, Handler handler);
  ~LoopbackPeer();

  // Starts the peer on its own thread and a client on the calling coroutine's
  // executor over the other end of the socket pair.
  asio::awaitable<AppResult<sftp::SftpSession>> open(sftp::SftpClientOptions options = {});

  // What the peer has seen so far (types of the requests, in order).
  std::vector<std::uint8_t> seen_types();
  std::vector<PeerRequest> seen();
  // True once the client's end of the stream has reached the peer.
  bool saw_eof() const { return eof_.load(); }
  // Closes the peer's end, as a server that goes away.
  void hang_up();

  // Packet builders.
  static std::vector<std::uint8_t> version(
      std::vector<std::pair<std::string, std::string>> extensions = {});
  static std::vector<std::uint8_t> status(std::uint32_t id, std::uint32_t code,
                                          const std::string& message);
  static std::vector<std::uint8_t> handle(std::uint32_t id, const std::string& h);
  static std::vector<std::uint8_t> name(
      std::uint32_t id, const std::vector<std::pair<std::string, sftp::FileAttrs>>& e);
  static std::vector<std::uint8_t> data(std::uint32_t id, std::span<const std::uint8_t> d);
  static std::vector<std::uint8_t> attrs(std::uint32_t id, const sftp::FileAttrs& a);
  static std::vector<std::uint8_t> limits(std::uint32_t id, std::uint64_t packet,
                                          std::uint64_t read, std::uint64_t write,
                                          std::uint64_t handles);

 private:
  void serve();
  bool send(const std::vector<std::uint8_t>& packet);

  std::optional<std::vector<std::uint8_t>> version_;
  Handler handler_;
  int fd_ = -1;
  std::mutex mu_;
  std::vector<PeerRequest> seen_;
  std::atomic<bool> eof_{false};
  std::unique_ptr<std::thread> thread_;
};

}  // namespace quarnel::test
