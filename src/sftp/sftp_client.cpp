/*
 * Runs one SFTP conversation for many coroutines at once. A request becomes a packet in `out_`
 * and, when an answer is wanted, a Pending in the table; the writer task sends the queue, the
 * reader task cuts the incoming stream into packets, and deliver() wakes the coroutine suspended
 * in wait(). start() must finish its handshake first, since the chunk sizes and the handle limit
 * come from it. Two ends exist: shutdown() lets the queue drain, while die() records one error,
 * fails everything waiting and drops what is still queued.
 */
#include "sftp/sftp_client.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <exception>

namespace quarnel::sftp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLimitsExtension = "limits@openssh.com";
constexpr std::size_t kReadBuffer = 256 * 1024;
// Small packets queued together are sent as one write.
constexpr std::size_t kCoalesceBelow = 64 * 1024;
// A write packet carrying 32 KiB of data is a little larger than that with its header, so seven
// fit under this bound and an eighth does not.
constexpr std::size_t kCoalesceUpTo = 256 * 1024;

SftpError malformed() { return SftpError::other("malformed packet"); }

// Reads a big-endian number: the bytes 00 00 01 05 give 261. The caller must have checked that
// four bytes are there. Each byte is widened before its shift, as a plain byte would become a
// signed int and a top byte of 0x80 or more would overflow it.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

// One request and its future answer, shared by the table, the send queue and the waiting
// coroutine, so it stays alive whichever of them lets go first. The timer has two jobs: it runs
// out at the deadline, and cancelling it is the signal that `outcome` is filled.
class SftpClient::Pending {
 public:
  Pending(asio::any_io_executor ex, std::uint32_t id, Clock::time_point queued,
          std::optional<Clock::time_point> hard_deadline)
      : id(id), timer(ex), queued_at(queued), hard_deadline(hard_deadline) {}

  void resolve(SftpResult<Reply> result) {
    // The first result stands; a later one is dropped.
    if (outcome) return;
    // Stored before the timer is cancelled, so the woken waiter finds it. If nobody waits yet, the
    // cancel does nothing and wait() later returns without suspending.
    outcome.emplace(std::move(result));
    timer.cancel();
  }

  std::uint32_t id;
  asio::steady_timer timer;
  Clock::time_point queued_at;
  std::optional<Clock::time_point> sent_at;  // when its packet went into the stream
  // Caps the deadline however often the server is heard from; none for ordinary requests.
  std::optional<Clock::time_point> hard_deadline;
  std::optional<SftpResult<Reply>> outcome;
};

SftpClient::SftpClient(asio::any_io_executor ex, std::shared_ptr<SftpTransport> transport,
                       SftpClientOptions options)
    : ex_(ex), transport_(std::move(transport)), options_(options), writer_wake_(ex) {}

asio::awaitable<AppResult<std::shared_ptr<SftpClient>>> SftpClient::start(
    std::shared_ptr<SftpTransport> transport, SftpClientOptions options) {
  auto ex = co_await asio::this_coro::executor;
  auto self = std::make_shared<SftpClient>(ex, std::move(transport), options);
  // Each task holds its own reference to the client, so the client outlives the last outside owner
  // until both loops have ended. They must run before the handshake, which needs them to send and
  // receive.
  asio::co_spawn(ex, reader_loop(self), asio::detached);
  asio::co_spawn(ex, writer_loop(self), asio::detached);
  const auto deadline = Clock::now() + options.handshake_timeout;
  auto done = co_await self->handshake(deadline);
  if (!done) {
    self->shutdown();
    // Both tests are needed, because a Timeout can also come from the shorter request limit. With
    // the default options a server that stays silent fails the version wait after 10 s, well
    // before the 30 s deadline, and is then reported with the Sftp kind.
    if (done.error().kind() == SftpError::Kind::Timeout && Clock::now() >= deadline) {
      co_return fail(AppError::ssh("sftp handshake timed out"));
    }
    co_return fail(AppError::sftp(done.error().text()));
  }
  co_return self;
}

void SftpClient::shutdown() {
  // Dispatching moves the change onto the client's executor, which is what lets other threads call
  // this without a lock. The captured reference keeps the client alive until the handler has run.
  asio::dispatch(ex_, [self = shared_from_this()] {
    self->closing_ = true;
    self->writer_wake_.cancel();
  });
}

std::size_t SftpClient::read_chunk() const {
  std::uint64_t n = kChunkSize;
  if (limits_.max_read_length != 0) n = std::min(n, limits_.max_read_length);
  // Leaves 1024 bytes of the server's packet limit for the fields around the data: a limit of
  // 16384 gives chunks of 15360. Limits of 1024 or less, including 0 for none, are skipped, so the
  // unsigned subtraction cannot wrap.
  if (limits_.max_packet_length > 1024) n = std::min(n, limits_.max_packet_length - 1024);
  return static_cast<std::size_t>(std::max<std::uint64_t>(n, 1));
}

std::size_t SftpClient::write_chunk() const {
  std::uint64_t n = kChunkSize;
  if (limits_.max_write_length != 0) n = std::min(n, limits_.max_write_length);
  if (limits_.max_packet_length > 1024) n = std::min(n, limits_.max_packet_length - 1024);
  return static_cast<std::size_t>(std::max<std::uint64_t>(n, 1));
}

// ---- handshake ----

asio::awaitable<SftpResult<Unit>> SftpClient::handshake(Clock::time_point deadline) {
  // Takes id 1 from the counter although the packet carries none, so the limits request below goes
  // out with id 2.
  auto version = make_pending(deadline);
  if (!version->outcome) version_pending_ = version;
  enqueue(PacketWriter(packet::kInit, false).u32(kProtocolVersion).finish(), version);
  auto reply = co_await wait(version);
  version_pending_.reset();
  if (!reply) co_return fail(std::move(reply).error());
  if (reply->type() != packet::kVersion) co_return fail(SftpError::unexpected_packet());

  // Only the type byte is skipped here; body() would skip five bytes and lose the version number.
  PacketReader r(std::span(reply->packet).subspan(1));
  const std::uint32_t server_version = r.u32();
  bool limits_offered = false;
  // The rest of the version packet is a run of name and data pairs. The data is read only to step
  // over it, and an extension that is not known is passed by.
  while (r.ok() && !r.at_end()) {
    std::string name = r.str();
    r.bytes();
    if (r.ok() && name == kLimitsExtension) limits_offered = true;
  }
  if (!r.ok()) co_return fail(malformed());
  if (server_version != kProtocolVersion) {
    co_return fail(SftpError::other("unsupported SFTP version " + std::to_string(server_version)));
  }
  // `limits_` stays all zero, so chunks keep their default size and handles are not counted
  // against a limit.
  if (!limits_offered) co_return Unit{};

  PacketWriter ask(packet::kExtended);
  ask.str(kLimitsExtension);
  auto pending = make_pending(deadline);
  ask.set_id(pending->id);
  if (!pending->outcome) {
    pending_[pending->id] = pending;
    enqueue(std::move(ask).finish(), pending);
  }
  auto answer = co_await wait(pending);
  if (!answer) co_return fail(std::move(answer).error());
  // A server that offers the extension and then refuses the request fails the whole handshake;
  // there is no falling back to zero limits.
  if (answer->type() != packet::kExtendedReply) co_return fail(reply_error(*answer));
  PacketReader b = answer->body();
  limits_.max_packet_length = b.u64();
  limits_.max_read_length = b.u64();
  limits_.max_write_length = b.u64();
  limits_.max_open_handles = b.u64();
  if (!b.ok()) co_return fail(malformed());
  co_return Unit{};
}

// ---- requests ----

SftpClient::PendingPtr SftpClient::make_pending(std::optional<Clock::time_point> deadline) {
  auto p = std::make_shared<Pending>(ex_, next_id_++, Clock::now(), deadline);
  // The timer is armed before the checks below, so even a request that fails at once has a valid
  // one. Such a request comes back already resolved, and callers test `outcome` before they queue
  // its packet.
  p->timer.expires_at(answer_deadline(*p));
  if (dead_) {
    p->resolve(fail(*dead_));
  } else if (closing_) {
    p->resolve(fail(SftpError::io("the SFTP session is closed")));
  }
  return p;
}

// A request handed to the stream counts from then; one still queued also
// from the writer's last progress, as it waits for those ahead of it. Either
// way the server's answers start the limit again, and the handshake's own
// limit is never passed.
Clock::time_point SftpClient::answer_deadline(const Pending& pending) const {
  const Clock::time_point from = pending.sent_at.value_or(std::max(pending.queued_at, wrote_));
  // With the default 10 s limit, a request sent at 2 s has until 12 s; an answer to another
  // request heard at 7 s moves that to 17 s, and a hard deadline at 15 s cuts it back to 15 s.
  auto limit = std::max(from, heard_) + options_.request_timeout;
  if (pending.hard_deadline) limit = std::min(limit, *pending.hard_deadline);
  return limit;
}

SftpClient::PendingPtr SftpClient::send(PacketWriter&& packet,
                                        std::optional<Clock::time_point> deadline) {
  auto p = make_pending(deadline);
  if (p->outcome) return p;
  packet.set_id(p->id);
  // Entered in the table before the packet is queued, so the answer cannot arrive without an entry
  // to match.
  pending_[p->id] = p;
  enqueue(std::move(packet).finish(), p);
  return p;
}

// The timer is set to the deadline known when it was armed; when it runs out
// the deadline is worked out again, since the server may have been heard
// from (or the packet sent) in the meantime.
asio::awaitable<SftpResult<Reply>> SftpClient::wait(PendingPtr pending) {
  while (!pending->outcome) {
    asio::error_code ec;
    co_await pending->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // The timer's error code is not looked at: `outcome` alone tells an answer from a deadline
    // that ran out.
    if (pending->outcome) break;
    const auto deadline = answer_deadline(*pending);
    if (Clock::now() >= deadline) {
      abandon(pending);
      co_return fail(SftpError::timeout());
    }
    pending->timer.expires_at(deadline);
  }
  // The result is moved out, so a request can be waited for only once.
  co_return std::move(*pending->outcome);
}

void SftpClient::abandon(const PendingPtr& pending) {
  auto it = pending_.find(pending->id);
  // Ids are 32 bits and wrap around, so the entry under this id may belong to a newer request;
  // comparing the pointers leaves that one in place.
  if (it != pending_.end() && it->second == pending) pending_.erase(it);
  if (version_pending_ == pending) version_pending_.reset();
  pending->timer.cancel();
}

SftpResult<Unit> SftpClient::expect_ok(const Reply& reply) {
  if (reply.type() != packet::kStatus) return fail(SftpError::unexpected_packet());
  PacketReader r = reply.body();
  std::uint32_t code = r.u32();
  if (!r.ok()) return fail(malformed());
  if (code == status::kOk) return Unit{};
  return fail(reply_error(reply));
}

SftpError SftpClient::reply_error(const Reply& reply) {
  if (reply.type() != packet::kStatus) return SftpError::unexpected_packet();
  PacketReader r = reply.body();
  std::uint32_t code = r.u32();
  if (!r.ok()) return malformed();
  // Old servers may leave out the message and the language tag.
  std::string message = r.remaining() >= 4 ? r.str() : std::string();
  // Ok is no answer to a request that wanted data, so it counts as an error here; expect_ok()
  // handles Ok before it calls this.
  if (code == status::kOk) return SftpError::unexpected_packet();
  // The reader is not checked again after the message, so a cut-off text does not hide the status
  // code.
  return SftpError::status(code, std::move(message));
}

asio::awaitable<SftpResult<std::string>> SftpClient::realpath(std::string_view path) {
  PacketWriter w(packet::kRealpath);
  w.str(path);
  auto reply = co_await wait(send(std::move(w)));
  if (!reply) co_return fail(std::move(reply).error());
  if (reply->type() != packet::kName) co_return fail(reply_error(*reply));
  PacketReader r = reply->body();
  std::uint32_t count = r.u32();
  std::string name = r.str();
  if (!r.ok() || count != 1) co_return fail(malformed());
  co_return name;
}

SftpClient::PendingPtr SftpClient::send_stat(std::string_view path,
                                             std::optional<Clock::time_point> deadline) {
  PacketWriter w(packet::kStat);
  w.str(path);
  return send(std::move(w), deadline);
}

SftpResult<FileAttrs> SftpClient::attrs_of(const Reply& reply) {
  if (reply.type() != packet::kAttrs) return fail(reply_error(reply));
  PacketReader r = reply.body();
  FileAttrs attrs = r.attrs();
  if (!r.ok()) return fail(malformed());
  return attrs;
}

asio::awaitable<SftpResult<FileAttrs>> SftpClient::stat(std::string_view path) {
  auto reply = co_await wait(send_stat(path));
  if (!reply) co_return fail(std::move(reply).error());
  co_return attrs_of(*reply);
}

asio::awaitable<SftpResult<std::string>> SftpClient::open_handle(PacketWriter&& packet) {
  if (limits_.max_open_handles != 0 && open_handles_ >= limits_.max_open_handles) {
    co_return fail(SftpError::limit("Handle limit reached"));
  }
  // Counted before the wait, so opens running at the same time see the slot as taken. With a limit
  // of 2 and one handle open, the first of two new opens brings the count to 2 and the second is
  // refused without asking the server. Every failure below gives the slot back.
  ++open_handles_;
  auto reply = co_await wait(send(std::move(packet)));
  if (reply && reply->type() == packet::kHandle) {
    PacketReader r = reply->body();
    std::string handle = r.str();
    if (r.ok()) co_return handle;
  }
  --open_handles_;
  if (!reply) co_return fail(std::move(reply).error());
  if (reply->type() == packet::kHandle) co_return fail(malformed());
  co_return fail(reply_error(*reply));
}

asio::awaitable<SftpResult<std::string>> SftpClient::open(std::string_view path,
                                                          std::uint32_t flags) {
  PacketWriter w(packet::kOpen);
  w.str(path).u32(flags).empty_attrs();
  co_return co_await open_handle(std::move(w));
}

asio::awaitable<SftpResult<Unit>> SftpClient::close(const std::string& handle) {
  // The slot is free once the close is queued, whatever the server answers; an open sent
  // afterwards follows it in the stream. The test keeps the unsigned count from wrapping below
  // zero.
  if (open_handles_ > 0) --open_handles_;
  PacketWriter w(packet::kClose);
  w.str(handle);
  auto reply = co_await wait(send(std::move(w)));
  if (!reply) co_return fail(std::move(reply).error());
  co_return expect_ok(*reply);
}

void SftpClient::close_nowait(const std::string& handle) {
  if (open_handles_ > 0) --open_handles_;
  if (dead_) return;
  PacketWriter w(packet::kClose);
  w.str(handle);
  // No entry in the table: the answer is read and dropped.
  w.set_id(next_id_++);
  enqueue(std::move(w).finish());
}

asio::awaitable<SftpResult<std::optional<std::vector<DirEntry>>>> SftpClient::readdir(
    const std::string& handle, Clock::time_point deadline) {
  PacketWriter w(packet::kReaddir);
  w.str(handle);
  auto reply = co_await wait(send(std::move(w), deadline));
  if (!reply) co_return fail(std::move(reply).error());
  if (reply->type() == packet::kStatus) {
    PacketReader r = reply->body();
    // An empty optional means the end of the directory. That differs from an empty vector, a batch
    // without entries, after which read_dir() asks again.
    if (r.u32() == status::kEof && r.ok()) co_return std::nullopt;
    co_return fail(reply_error(*reply));
  }
  if (reply->type() != packet::kName) co_return fail(SftpError::unexpected_packet());
  PacketReader r = reply->body();
  std::uint32_t count = r.u32();
  std::vector<DirEntry> entries;
  // `count` is only the server's claim: no room is reserved for it, and the loop stops at the
  // first entry the packet does not hold. Whatever was read up to then is thrown away below.
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    DirEntry e;
    e.name = r.str();
    r.bytes();  // the long, ls-style form, not used
    e.attrs = r.attrs();
    entries.push_back(std::move(e));
  }
  if (!r.ok()) co_return fail(malformed());
  co_return entries;
}

// Adds a batch to the listing, without "." and "..", within the bounds.
SftpResult<std::size_t> SftpClient::keep_entries(std::vector<DirEntry> batch,
                                                 std::vector<DirEntry>& all,
                                                 std::size_t& name_bytes) const {
  const std::size_t before = all.size();
  for (DirEntry& e : batch) {
    if (e.name == "." || e.name == "..") continue;
    name_bytes += e.name.size();
    // Checked before adding, so exactly the maximum is allowed and the next entry fails. The name
    // bytes include the current name and may likewise reach their bound but not pass it.
    if (all.size() >= options_.max_listing_entries) {
      return fail(SftpError::other("directory listing too long: more than " +
                                   std::to_string(options_.max_listing_entries) + " entries"));
    }
    if (name_bytes > options_.max_listing_name_bytes) {
      return fail(SftpError::other("directory listing too long: more than " +
                                   std::to_string(options_.max_listing_name_bytes) +
                                   " bytes of names"));
    }
    all.push_back(std::move(e));
  }
  return all.size() - before;
}

// Reads batch after batch until the server reports the end. Every failure after the open queues a
// close without waiting for it, so the handle is not left open and the caller gets the first
// error.
asio::awaitable<SftpResult<std::vector<DirEntry>>> SftpClient::read_dir(
    std::string_view path, Clock::time_point deadline) {
  PacketWriter w(packet::kOpendir);
  w.str(path);
  auto handle = co_await open_handle(std::move(w));
  if (!handle) co_return fail(std::move(handle).error());
  std::vector<DirEntry> all;
  std::size_t name_bytes = 0;
  std::size_t idle_reads = 0;
  const auto still_reading = [this] {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(options_.max_listing_time).count();
    return SftpError::other("directory listing does not end: still reading after " +
                            std::to_string(seconds) + " s");
  };
  for (;;) {
    auto batch = co_await readdir(*handle, deadline);
    if (!batch) {
      close_nowait(*handle);
      // A timeout before the listing's deadline is the ordinary request limit and keeps its own
      // error.
      if (batch.error().kind() == SftpError::Kind::Timeout && Clock::now() >= deadline) {
        co_return fail(still_reading());
      }
      co_return fail(std::move(batch).error());
    }
    if (!*batch) break;
    auto kept = keep_entries(std::move(**batch), all, name_bytes);
    if (!kept) {
      close_nowait(*handle);
      co_return fail(std::move(kept).error());
    }
    // Counts only reads in a row: with the default of 100, 99 fruitless reads followed by one new
    // entry start again from 0.
    idle_reads = *kept == 0 ? idle_reads + 1 : 0;
    std::optional<SftpError> endless;
    if (idle_reads >= options_.max_listing_idle_reads) {
      endless = SftpError::other("directory listing does not end: " + std::to_string(idle_reads) +
                                 " reads in a row brought no new entry");
    } else if (Clock::now() >= deadline) {
      endless = still_reading();
    }
    if (endless) {
      close_nowait(*handle);
      co_return fail(std::move(*endless));
    }
  }
  // After a complete listing the close is waited for, and its failure fails the listing.
  auto closed = co_await close(*handle);
  if (!closed) co_return fail(std::move(closed).error());
  co_return all;
}

SftpClient::PendingPtr SftpClient::send_read(const std::string& handle, std::uint64_t offset,
                                             std::uint32_t len) {
  PacketWriter w(packet::kRead);
  w.str(handle).u64(offset).u32(len);
  return send(std::move(w));
}

PacketWriter SftpClient::write_packet(const std::string& handle, std::uint64_t offset,
                                      std::span<const std::uint8_t> data) {
  PacketWriter w(packet::kWrite);
  w.str(handle).u64(offset).bytes(data);
  return w;
}

// ---- reader and writer tasks ----

void SftpClient::enqueue(std::vector<std::uint8_t> packet, PendingPtr request) {
  out_.push_back({std::move(packet), std::move(request)});
  // Wakes the writer if it is idle. If it is in the middle of a write, this has no effect and the
  // packet is found on its next round.
  writer_wake_.cancel();
}

void SftpClient::deliver(std::vector<std::uint8_t> packet) {
  // The first packet after the initialisation must be the version.
  if (version_pending_) {
    // Must come before the id lookup: the bytes after the type are the version number here, so
    // version 3 would be taken for the answer to request 3.
    auto p = std::move(version_pending_);
    version_pending_.reset();
    heard_ = Clock::now();
    p->resolve(Reply{std::move(packet)});
    return;
  }
  // Type and id take five bytes. Replies matched by id are therefore long enough for body(), which
  // skips that many.
  if (packet.size() < 5) return die(malformed());
  auto it = pending_.find(be32(packet.data() + 1));
  if (it == pending_.end()) return;  // abandoned, timed out, or never asked
  PendingPtr p = std::move(it->second);
  pending_.erase(it);
  heard_ = Clock::now();
  p->resolve(Reply{std::move(packet)});
}

// An answer still arriving (a long one on a slow link) counts as hearing from
// the server once its header shows that a request waits for it.
void SftpClient::note_partial_answer(std::span<const std::uint8_t> buffered) {
  constexpr std::size_t kHeader = 4 + 1 + 4;  // length, type, request id
  if (buffered.size() < kHeader) return;
  if (pending_.contains(be32(buffered.data() + 5))) heard_ = Clock::now();
}

void SftpClient::die(SftpError error) {
  if (dead_) return;
  // Set before the waiters are failed, so a request made from now on fails in make_pending() with
  // this same error. Later errors are ignored.
  dead_ = error;
  auto waiting = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : waiting) p->resolve(fail(error));
  if (version_pending_) {
    version_pending_->resolve(fail(error));
    version_pending_.reset();
  }
  // An idle writer has to wake to see `dead_` and close the stream.
  writer_wake_.cancel();
}

asio::awaitable<void> SftpClient::reader_loop(std::shared_ptr<SftpClient> self) {
  try {
    co_await self->run_reader();
  } catch (const std::exception& e) {
    // The task is detached, so an exception leaving it would reach nobody and the waiting requests
    // would learn of it only by timing out.
    self->die(SftpError::io(e.what()));
  }
}

asio::awaitable<void> SftpClient::writer_loop(std::shared_ptr<SftpClient> self) {
  bool closed = false;
  try {
    co_await self->run_writer();
    closed = true;
  } catch (const std::exception& e) {
    self->die(SftpError::io(e.what()));
  }
  // Closing is done here because a coroutine cannot await inside a catch block. After a normal
  // return run_writer() has already closed the stream.
  if (!closed) co_await self->transport_->close();
}

// The stream is read into one buffer allocated once: room for a whole
// packet of the largest accepted size plus a read of kReadBuffer. What is
// left of a packet is moved to the front only when less than a read's room
// remains behind it, so every read gets at least kReadBuffer bytes of room
// and no byte is zero-filled or moved per read.
asio::awaitable<void> SftpClient::run_reader() {
  std::vector<std::uint8_t> in(kMaxIncomingPacket + 4 + kReadBuffer);
  std::size_t start = 0, end = 0;  // the bytes read and not yet delivered
  for (;;) {
    while (end - start >= 4) {
      const std::uint32_t len = be32(in.data() + start);
      // Checked as soon as the prefix is in, before waiting for the rest: a longer packet might
      // never fit in the buffer. Refusing 0 guarantees each delivered packet has a type byte.
      if (len == 0 || len > kMaxIncomingPacket) {
        die(SftpError::other("packet too long"));
        co_return;
      }
      if (end - start - 4 < len) break;
      auto first = in.begin() + static_cast<std::ptrdiff_t>(start + 4);
      deliver(std::vector<std::uint8_t>(first, first + len));
      // The prefix does not count itself, so a length of 5 moves on by 9 bytes.
      start += 4 + len;
    }
    // deliver() may have ended the client on a malformed packet.
    if (dead_) co_return;
    if (start == end) {
      start = end = 0;
    } else if (in.size() - end < kReadBuffer) {
      // What is left is an incomplete packet, at most kMaxIncomingPacket + 3 bytes, so after the
      // move a full read fits behind it. The two ranges can overlap, hence memmove.
      std::memmove(in.data(), in.data() + start, end - start);
      end -= start;
      start = 0;
    }
    auto n = co_await transport_->read_some(std::span(in).subspan(end));
    if (!n) {
      die(SftpError::io(n.error()));
      co_return;
    }
    if (*n == 0) {
      die(SftpError::io("the server closed the SFTP channel"));
      co_return;
    }
    end += *n;
    note_partial_answer(std::span(in).subspan(start, end - start));
  }
}

// Each write notes when it went out, for the request limit: the writer's
// progress, and the sending time of the requests it carried.
asio::awaitable<void> SftpClient::run_writer() {
  std::vector<PendingPtr> carried;
  for (;;) {
    if (dead_) break;
    if (out_.empty()) {
      // Tested only when the queue is empty, which is how packets queued before shutdown() still
      // get out.
      if (closing_) break;
      // Sleeps until cancelled. Nothing else runs on the executor between the empty test and the
      // wait, so no wake-up is lost.
      writer_wake_.expires_at(Clock::time_point::max());
      asio::error_code ec;
      co_await writer_wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    Outgoing first = std::move(out_.front());
    out_.pop_front();
    std::vector<std::uint8_t> chunk = std::move(first.bytes);
    carried.push_back(std::move(first.request));
    // A large first packet goes out alone. Small ones are joined in queue order, and the first
    // that is large or would pass the bound stays for the next write.
    if (chunk.size() < kCoalesceBelow) {
      while (!out_.empty() && out_.front().bytes.size() < kCoalesceBelow &&
             chunk.size() + out_.front().bytes.size() <= kCoalesceUpTo) {
        chunk.insert(chunk.end(), out_.front().bytes.begin(), out_.front().bytes.end());
        carried.push_back(std::move(out_.front().request));
        out_.pop_front();
      }
    }
    auto written = co_await transport_->write_all(chunk);
    if (!written) {
      die(SftpError::io(written.error()));
      break;
    }
    wrote_ = Clock::now();
    for (auto& p : carried) {
      // Null for packets from close_nowait(), which nobody waits for.
      if (p) p->sent_at = wrote_;
    }
    carried.clear();
  }
  // Something is left here only after the client died; after a shutdown the queue is already
  // empty.
  out_.clear();
  co_await transport_->close();
}

// ---- the command's handle ----

SftpSession& SftpSession::operator=(SftpSession&& other) noexcept {
  // Without this test, assigning a session to itself would shut down its own client.
  if (this != &other) {
    if (client_) client_->shutdown();
    client_ = std::move(other.client_);
  }
  return *this;
}

// Does not wait for the stream to close: the tasks finish that on their own. A session that was
// moved from holds no client and does nothing.
SftpSession::~SftpSession() {
  if (client_) client_->shutdown();
}

}  // namespace quarnel::sftp
