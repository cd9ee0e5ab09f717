// The SFTP client against a server whose byte stream is the fuzz input: a
// directory listing, a folder check, a stat, a file read to its end and a
// small upload, on a socket pair through the tests' stream transport, with
// the server's side on the same thread.
//
// The input is one flag byte, then the stream. The server answers each
// packet of the client (the initialisation included) with the stream's next
// frame, a 4-byte length and that many bytes as SFTP frames packets (cut
// short at the stream's end), whatever the request; once the stream is spent
// it ends its side. With the flag's low bit set, every frame long enough
// carries the id of the request it answers, so inputs need not guess ids.
// Requests wait 10 ms at most, so answers that never come cost little.
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sftp/sftp_client.h"
#include "sftp/sftp_file.h"
#include "sftp/sftp_listing.h"
#include "support/stream_transport.h"

namespace {

using namespace quarnel::sftp;
using namespace std::chrono_literals;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// The stream cut into the server's answers.
class Script {
 public:
  Script(std::span<const std::uint8_t> stream, bool answer_ids)
      : stream_(stream), answer_ids_(answer_ids) {}

  bool spent() const { return at_ == stream_.size(); }

  // The answer to one packet of the client.
  std::vector<std::uint8_t> next_frame(const std::vector<std::uint8_t>& request) {
    const std::size_t rest = stream_.size() - at_;
    const std::size_t len = rest < 4 ? rest : std::min<std::size_t>(rest, 4 + be32(&stream_[at_]));
    std::vector<std::uint8_t> frame(stream_.begin() + at_, stream_.begin() + at_ + len);
    at_ += len;
    // Bytes 5..8 of a frame are the id of an answer, 1..4 of a request.
    if (answer_ids_ && frame.size() >= 9 && request.size() >= 5) {
      std::copy(request.begin() + 1, request.begin() + 5, frame.begin() + 5);
    }
    return frame;
  }

 private:
  std::span<const std::uint8_t> stream_;
  bool answer_ids_;
  std::size_t at_ = 0;
};

// The server's side: reads each packet of the client and answers it with the
// next frame; ends its sending side once the stream is spent.
asio::awaitable<void> serve(asio::posix::stream_descriptor& peer, Script script) {
  asio::error_code ec;
  if (script.spent()) ::shutdown(peer.native_handle(), SHUT_WR);
  std::vector<std::uint8_t> request;
  for (;;) {
    std::uint8_t head[4];
    co_await asio::async_read(peer, asio::buffer(head),
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    request.resize(be32(head));
    co_await asio::async_read(peer, asio::buffer(request),
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    if (script.spent()) continue;
    const std::vector<std::uint8_t> frame = script.next_frame(request);
    co_await asio::async_write(peer, asio::buffer(frame),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    if (script.spent()) ::shutdown(peer.native_handle(), SHUT_WR);
  }
  peer.close(ec);
}

asio::awaitable<void> read_to_end(std::shared_ptr<SftpClient> client, std::string handle) {
  RemoteFileReader reader(std::move(client), std::move(handle));
  std::vector<std::uint8_t> buf(SftpClient::kChunkSize);
  for (;;) {
    auto n = co_await reader.read(buf);
    if (!n || *n == 0) co_return;
  }
}

asio::awaitable<void> upload(std::shared_ptr<SftpClient> client, std::string handle) {
  RemoteFileWriter writer(std::move(client), std::move(handle));
  const std::vector<std::uint8_t> data(3 * SftpClient::kChunkSize + 100, 0x5a);
  if (!co_await writer.write(data)) co_return;
  (void)co_await writer.shutdown();
}

asio::awaitable<void> session(int fd) {
  auto ex = co_await asio::this_coro::executor;
  SftpClientOptions options;
  options.request_timeout = 10ms;
  options.handshake_timeout = 50ms;
  auto client = co_await SftpClient::start(
      std::make_shared<quarnel::test::StreamTransport>(ex, fd, -1), options);
  if (!client) co_return;
  SftpSession held(*client);
  auto listing = co_await list_directory(**client, "");
  if (listing) (void)to_json_text(*listing);
  (void)co_await canonical_directory(**client, "/srv");
  (void)co_await (*client)->stat("/srv/file");
  if (auto handle = co_await (*client)->open("/srv/file", open_flag::kRead)) {
    co_await read_to_end(*client, *handle);
  }
  const auto write = open_flag::kWrite | open_flag::kCreate | open_flag::kTruncate;
  if (auto handle = co_await (*client)->open("/srv/new", write)) co_await upload(*client, *handle);
}

}  // namespace

// A write to a side already closed fails with EPIPE rather than killing the
// process, as on the program's own channels.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  asio::io_context io;
  asio::posix::stream_descriptor peer(io, sv[1]);
  Script script(std::span(data + 1, size - 1), (data[0] & 1) != 0);
  asio::co_spawn(io, serve(peer, script), asio::detached);
  asio::co_spawn(io, session(sv[0]), asio::detached);
  io.run();
  return 0;
}
