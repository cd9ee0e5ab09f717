// An SFTP version 3 client over one byte stream. A reader task matches the
// server's answers to requests by id and a writer task sends queued packets
// in order, so any number of requests can be in flight.
//
// The request limit (10 s) catches a server that has stopped answering, not
// a slow link: a request fails when the server has given no answer for the
// limit while it waits. Its limit runs from the moment its packet was handed
// to the stream and starts again whenever bytes of an answer to a waiting
// request arrive (packets that answer nothing waiting do not count); one
// still queued behind others also counts from the writer's last progress.
// Many requests in flight on a slow link that keeps delivering therefore
// never time out, while a link that stops carrying anything fails the
// waiting request one limit after its last byte.
//
// Threading: the client and everything it hands out must be used from one
// executor that runs one handler at a time (a strand, or an io_context run by
// one thread): the executor of the coroutine that awaited start(). Nothing
// inside takes a lock.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/app_error.h"
#include "lib/result.h"
#include "sftp/sftp_error.h"
#include "sftp/sftp_transport.h"
#include "sftp/sftp_wire.h"

namespace quarnel::sftp {

template <class T>
using SftpResult = Result<T, SftpError>;

struct SftpClientOptions {
  std::chrono::milliseconds request_timeout{10'000};
  std::chrono::milliseconds handshake_timeout{30'000};
  // One directory read keeps at most this many entries and bytes of names,
  // far above any real folder, so a server that never ends a listing cannot
  // exhaust memory.
  std::size_t max_listing_entries = 1'000'000;
  std::size_t max_listing_name_bytes = 256u << 20;
  // A server that answers every read at once, with nothing new (empty
  // batches, or "." and ".." again), would keep a listing going for good
  // below those bounds: it fails after this many such reads in a row. A real
  // server sends nothing new at most once, the last batch before the end.
  std::size_t max_listing_idle_reads = 100;
  // The whole listing, from its start to its last link looked up, has this
  // long: a server that answers each request just inside the request limit
  // would otherwise keep it going for as long as it has entries.
  std::chrono::milliseconds max_listing_time{300'000};
};

// What the server announced through "limits@openssh.com"; 0 means no limit.
struct SftpLimits {
  std::uint64_t max_packet_length = 0;
  std::uint64_t max_read_length = 0;
  std::uint64_t max_write_length = 0;
  std::uint64_t max_open_handles = 0;
};

// One entry of a directory read, as the server sent it.
struct DirEntry {
  std::string name;
  FileAttrs attrs;
};

// An answer: the packet without its length prefix (type, id, then the body).
struct Reply {
  std::vector<std::uint8_t> packet;
  std::uint8_t type() const { return packet[0]; }
  // A reader positioned after the type and the request id.
  PacketReader body() const { return PacketReader(std::span(packet).subspan(5)); }
};

class SftpClient : public std::enable_shared_from_this<SftpClient> {
 public:
  class Pending;
  using PendingPtr = std::shared_ptr<Pending>;

  // Sizes of one read or write request and how many of them a transfer keeps
  // in flight.
  static constexpr std::size_t kChunkSize = 32 * 1024;
  static constexpr std::size_t kMaxInFlight = 64;
  // The largest answer accepted from the server.
  static constexpr std::size_t kMaxIncomingPacket = 256 * 1024 + 1024;

  // Starts the reader and writer tasks on the calling coroutine's executor and
  // runs the handshake: version 3, then the server's limits when offered.
  // Fails with the Sftp kind (the client's text) or, when the whole handshake
  // outlasts its limit, with the Ssh kind "sftp handshake timed out".
  static asio::awaitable<AppResult<std::shared_ptr<SftpClient>>> start(
      std::shared_ptr<SftpTransport> transport, SftpClientOptions options = {});

  SftpClient(asio::any_io_executor ex, std::shared_ptr<SftpTransport> transport,
             SftpClientOptions options);
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  // Ends the conversation: packets already queued are still written, then
  // the stream's sending side is shut and released. Requests still waiting
  // fail. Safe to call more than once and from any thread.
  void shutdown();

  const SftpLimits& limits() const { return limits_; }
  const SftpClientOptions& options() const { return options_; }
  std::size_t read_chunk() const;
  std::size_t write_chunk() const;

  // Path and directory requests.
  asio::awaitable<SftpResult<std::string>> realpath(std::string_view path);
  asio::awaitable<SftpResult<FileAttrs>> stat(std::string_view path);
  // The same, pipelined: send now, read the attributes from the answer later.
  // With a deadline, the wait for the answer ends there at the latest (with
  // the Timeout error), however lively the server.
  PendingPtr send_stat(std::string_view path,
                       std::optional<std::chrono::steady_clock::time_point> deadline = {});
  static SftpResult<FileAttrs> attrs_of(const Reply& reply);
  // Opens, reads to the end and closes a directory; "." and ".." left out.
  // A listing past the options' bounds fails (the handle is closed), and so
  // does one still reading at `deadline` (the listing's, see
  // max_listing_time).
  asio::awaitable<SftpResult<std::vector<DirEntry>>> read_dir(
      std::string_view path, std::chrono::steady_clock::time_point deadline);

  // File handles. open() keeps to the server's handle limit.
  asio::awaitable<SftpResult<std::string>> open(std::string_view path, std::uint32_t flags);
  asio::awaitable<SftpResult<Unit>> close(const std::string& handle);
  // Queues the close of a handle without waiting for its answer.
  void close_nowait(const std::string& handle);

  // Pipelined primitives of the file streams: send now, wait later.
  PendingPtr send_read(const std::string& handle, std::uint64_t offset, std::uint32_t len);
  // A write packet is built by the caller so the data is copied only once.
  static PacketWriter write_packet(const std::string& handle, std::uint64_t offset,
                                   std::span<const std::uint8_t> data);
  PendingPtr send(PacketWriter&& packet,
                  std::optional<std::chrono::steady_clock::time_point> deadline = {});
  asio::awaitable<SftpResult<Reply>> wait(PendingPtr pending);
  // Forgets a request whose answer is no longer wanted.
  void abandon(const PendingPtr& pending);

  // Interprets an answer that should be a status: Ok, or the error it says.
  static SftpResult<Unit> expect_ok(const Reply& reply);
  // The error of an answer that is not the wanted data packet.
  static SftpError reply_error(const Reply& reply);

 private:
  asio::awaitable<SftpResult<Unit>> handshake(std::chrono::steady_clock::time_point deadline);
  asio::awaitable<SftpResult<std::string>> open_handle(PacketWriter&& packet);
  asio::awaitable<SftpResult<std::optional<std::vector<DirEntry>>>> readdir(
      const std::string& handle, std::chrono::steady_clock::time_point deadline);
  // Adds a batch to the listing; gives how many entries were new.
  SftpResult<std::size_t> keep_entries(std::vector<DirEntry> batch, std::vector<DirEntry>& all,
                                       std::size_t& name_bytes) const;
  PendingPtr make_pending(std::optional<std::chrono::steady_clock::time_point> deadline);
  // When the request fails unless the server is heard from before.
  std::chrono::steady_clock::time_point answer_deadline(const Pending& pending) const;
  // request: whose packet this is (none for an answer nobody waits for).
  void enqueue(std::vector<std::uint8_t> packet, PendingPtr request = nullptr);
  void deliver(std::vector<std::uint8_t> packet);
  void note_partial_answer(std::span<const std::uint8_t> buffered);
  void die(SftpError error);

  static asio::awaitable<void> reader_loop(std::shared_ptr<SftpClient> self);
  static asio::awaitable<void> writer_loop(std::shared_ptr<SftpClient> self);
  asio::awaitable<void> run_reader();
  asio::awaitable<void> run_writer();

  asio::any_io_executor ex_;
  std::shared_ptr<SftpTransport> transport_;
  SftpClientOptions options_;
  SftpLimits limits_;
  std::uint32_t next_id_ = 1;
  std::unordered_map<std::uint32_t, PendingPtr> pending_;
  PendingPtr version_pending_;  // the handshake's answer has no request id
  struct Outgoing {
    std::vector<std::uint8_t> bytes;
    PendingPtr request;
  };
  std::deque<Outgoing> out_;
  asio::steady_timer writer_wake_;
  // The last bytes of an answer read from the server, and the last write to
  // the stream.
  std::chrono::steady_clock::time_point heard_{};
  std::chrono::steady_clock::time_point wrote_{};
  bool closing_ = false;
  std::optional<SftpError> dead_;
  std::uint64_t open_handles_ = 0;
};

// The SFTP session a command holds: dropping it shuts the client down, which
// sends end of file on its stream and releases it.
class SftpSession {
 public:
  SftpSession() = default;
  explicit SftpSession(std::shared_ptr<SftpClient> client) : client_(std::move(client)) {}
  SftpSession(SftpSession&&) noexcept = default;
  SftpSession& operator=(SftpSession&& other) noexcept;
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;
  ~SftpSession();

  SftpClient& client() const { return *client_; }
  SftpClient* operator->() const { return client_.get(); }

 private:
  std::shared_ptr<SftpClient> client_;
};

}  // namespace quarnel::sftp
