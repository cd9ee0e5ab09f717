#include "ssh/connection.h"

#include <fcntl.h>
#include <libssh/server.h>  // ssh_send_keepalive, which also works for a client
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "ssh/connection_core.h"

namespace quarnel {

namespace detail {

namespace {

constexpr int kPumpRounds = 64;
constexpr const char* kWindowExceeded = "the server sent more than the channel window allows";

std::string library_error(ssh_session session) {
  const char* text = session != nullptr ? ssh_get_error(session) : nullptr;
  if (text == nullptr || *text == '\0') return "connection closed";
  return text;
}

}  // namespace

// ---- ConnectionCore -------------------------------------------------------

ConnectionCore::ConnectionCore(Strand strand)
    : strand_(std::move(strand)),
      changed_(strand_, Clock::time_point::max()),
      keepalive_timer_(strand_) {}

ConnectionCore::~ConnectionCore() {
  // Only reached when nothing else holds the connection, so no other thread
  // can be inside libssh for this session.
  if (socket_) {
    asio::error_code ec;
    socket_->close(ec);
  }
  if (session_ != nullptr) {
    if (!dead_) ssh_silent_disconnect(session_);
    if (event_ != nullptr) {
      ssh_event_remove_session(event_, session_);
      ssh_event_free(event_);
    }
    ssh_free(session_);
  }
}

bool ConnectionCore::adopt(ssh_session session, int fd) {
  session_ = session;
  ssh_set_counters(session_, &socket_counter_, &counter_);
  int watched = ::dup(fd);
  if (watched < 0) return false;
  socket_ = std::make_unique<asio::posix::stream_descriptor>(strand_, watched);
  return true;
}

asio::awaitable<void> ConnectionCore::wait_socket(Clock::time_point deadline) {
  auto self = shared_from_this();
  asio::steady_timer limit(strand_, deadline);
  limit.async_wait([self](const asio::error_code& ec) {
    if (!ec && self->socket_) {
      asio::error_code ignored;
      self->socket_->cancel(ignored);
    }
  });
  asio::error_code ec;
  auto what = write_pending() ? asio::posix::stream_descriptor::wait_write
                              : asio::posix::stream_descriptor::wait_read;
  co_await socket_->async_wait(what, asio::redirect_error(asio::use_awaitable, ec));
  limit.cancel();
}

void ConnectionCore::start(KeepAlive keepalive) {
  event_ = ssh_event_new();
  if (event_ != nullptr) ssh_event_add_session(event_, session_);
  started_ = true;
  seen_packets_ = counter_.in_packets;
  last_activity_ = Clock::now();
  auto self = shared_from_this();
  asio::co_spawn(strand_, reader_loop(self), asio::detached);
  asio::co_spawn(strand_, keepalive_loop(self, keepalive), asio::detached);
  after_io();
}

void ConnectionCore::notify() { changed_.cancel(); }

asio::awaitable<void> ConnectionCore::wait_changed() {
  asio::error_code ec;
  co_await changed_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> ConnectionCore::wait_changed_until(Clock::time_point deadline) {
  auto self = shared_from_this();
  asio::steady_timer limit(strand_, deadline);
  limit.async_wait([self](const asio::error_code& ec) {
    if (!ec) self->notify();
  });
  co_await wait_changed();
  limit.cancel();
}

bool ConnectionCore::write_pending() const {
  return session_ != nullptr && !dead_ && (ssh_get_status(session_) & SSH_WRITE_PENDING) != 0;
}

void ConnectionCore::keep_non_blocking() {
  if (!socket_) return;
  int fd = socket_->native_handle();
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Many libssh calls process whatever packets have arrived on their way (a
// read on one channel can deliver another channel's data), so after each
// call the waiters are woken if packets were processed, as after a pump.
// Waking only then keeps idle waiters from waking each other in turn.
//
// A packet that libssh only queued (see disconnect() below) is sent by one
// poll round right here when the socket can take it, which saves a keystroke
// or an SFTP request the trip through the reactor; the flusher loop takes over
// only when the socket is full.
void ConnectionCore::after_io() {
  if (!started_ || dead_) return;
  if (!flushing_ && write_pending() && event_ != nullptr) {
    ssh_event_dopoll(event_, 0);
    check_alive();
    if (dead_) return;
  }
  if (window_exceeded_) return end(false, std::string(), kWindowExceeded);
  if (counter_.in_packets != notified_packets_) {
    notified_packets_ = counter_.in_packets;
    note_received();
    notify();
  }
  if (flushing_ || !write_pending()) return;
  flushing_ = true;
  asio::co_spawn(strand_, flusher_loop(shared_from_this()), asio::detached);
}

void ConnectionCore::pump() {
  if (dead_ || event_ == nullptr) return;
  for (int i = 0; i < kPumpRounds; ++i) {
    if (ssh_event_dopoll(event_, 0) != SSH_OK || dead_ || window_exceeded_) break;
  }
  if (dead_) return;
  if (window_exceeded_) return end(false, std::string(), kWindowExceeded);
  note_received();
  check_alive();
  after_io();
  notify();
}

void ConnectionCore::note_received() {
  if (counter_.in_packets != seen_packets_) {
    seen_packets_ = counter_.in_packets;
    unanswered_ = 0;
    last_activity_ = Clock::now();
  }
}

void ConnectionCore::check_alive() {
  if (dead_) return;
  int status = ssh_get_status(session_);
  if ((status & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 || ssh_is_connected(session_) == 0) {
    end(false, std::string(), library_error(session_));
  }
}

asio::awaitable<void> ConnectionCore::reader_loop(std::shared_ptr<ConnectionCore> /*keep*/) {
  while (!dead_) {
    asio::error_code ec;
    co_await socket_->async_wait(asio::posix::stream_descriptor::wait_read,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (dead_) break;
    if (ec) {
      end(false, std::string(), ec.message());
      break;
    }
    pump();
  }
}

asio::awaitable<void> ConnectionCore::flusher_loop(std::shared_ptr<ConnectionCore> /*keep*/) {
  while (!dead_ && write_pending()) {
    asio::error_code ec;
    co_await socket_->async_wait(asio::posix::stream_descriptor::wait_write,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (dead_ || ec) break;
    pump();
  }
  flushing_ = false;
  notify();
}

// The timer restarts whenever something arrives and whenever a probe goes
// out. When it runs out the count of unanswered probes goes up; above the
// tolerated number the connection is dropped, else a probe is sent.
asio::awaitable<void> ConnectionCore::keepalive_loop(std::shared_ptr<ConnectionCore> /*keep*/,
                                                     KeepAlive ka) {
  while (!dead_) {
    keepalive_timer_.expires_at(last_activity_ + ka.interval);
    asio::error_code ec;
    co_await keepalive_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (dead_) break;
    note_received();
    if (Clock::now() < last_activity_ + ka.interval) continue;
    ++unanswered_;
    if (unanswered_ > ka.max_unanswered) {
      end(false, std::string(), "keep-alive timeout");
      break;
    }
    send_keepalive();
    last_activity_ = Clock::now();
  }
}

// "keepalive@openssh.com" with a reply wanted. libssh tracks one global
// request at a time: a call that finds the previous probe answered only
// collects that answer, so a second call then sends. While a probe is still
// unanswered no further one can be sent; the count goes on rising regardless.
void ConnectionCore::send_keepalive() {
  std::uint64_t before = counter_.out_packets;
  ssh_send_keepalive(session_);
  if (counter_.out_packets == before) ssh_send_keepalive(session_);
  check_alive();
  after_io();
}

// libssh writes a packet at once only when the last poll saw the socket
// writable and nothing has been written since; otherwise it buffers the
// packet until the next poll. ssh_disconnect closes the socket right after
// queueing its packet, so first everything queued goes out, then one poll
// round marks the socket writable, and only then is the disconnect sent.
asio::awaitable<void> ConnectionCore::disconnect(std::string description) {
  auto self = shared_from_this();
  while (!dead_ && write_pending()) co_await wait_changed();
  if (!dead_) {
    asio::error_code ec;
    co_await socket_->async_wait(asio::posix::stream_descriptor::wait_write,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (!dead_ && !ec) {
      ssh_event_dopoll(event_, 0);
      note_received();
    }
  }
  end(true, description, "closed");
  co_await linger(std::move(self));
}

// libssh has closed its descriptor of the socket; ours keeps the connection
// open. Closing a socket that still has unread input makes the kernel reset
// the connection, which can throw away data not yet delivered to the peer.
// So our side is shut for writing (after everything sent), and input is
// read and dropped until the server closes its side, for at most 2 s.
asio::awaitable<void> ConnectionCore::linger(std::shared_ptr<ConnectionCore> /*keep*/) {
  if (!socket_ || !socket_->is_open()) co_return;
  const int fd = socket_->native_handle();
  ::shutdown(fd, SHUT_WR);
  asio::steady_timer limit(strand_, Clock::now() + std::chrono::seconds(2));
  limit.async_wait([this](const asio::error_code& ec) {
    if (!ec && socket_) {
      asio::error_code ignored;
      socket_->cancel(ignored);
    }
  });
  char buf[4096];
  for (;;) {
    asio::error_code ec;
    co_await socket_->async_wait(asio::posix::stream_descriptor::wait_read,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  limit.cancel();
  asio::error_code ignored;
  socket_->close(ignored);
}

void ConnectionCore::drop(const std::string& reason) { end(false, std::string(), reason); }

void ConnectionCore::end(bool send_disconnect, const std::string& description,
                         const std::string& reason) {
  if (dead_) return;
  dead_ = true;
  end_reason_ = reason;
  // libssh frees every channel of the session on disconnect.
  std::vector<ChannelCore*> channels = channels_;
  for (ChannelCore* ch : channels) ch->connection_ended();
  if (session_ != nullptr) {
    if (send_disconnect) {
      ssh_session_set_disconnect_message(session_, description.c_str());
      ssh_disconnect(session_);
    } else {
      ssh_silent_disconnect(session_);
    }
  }
  if (socket_ && !send_disconnect) {
    asio::error_code ec;
    socket_->close(ec);
  } else if (socket_) {
    // Only stop the waits; disconnect() lingers on the socket, then closes it.
    asio::error_code ec;
    socket_->cancel(ec);
  }
  keepalive_timer_.cancel();
  notify();
}

void ConnectionCore::add_channel(ChannelCore* channel) { channels_.push_back(channel); }

void ConnectionCore::remove_channel(ChannelCore* channel) {
  channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

// ---- ChannelCore ----------------------------------------------------------

ChannelCore::ChannelCore(std::shared_ptr<ConnectionCore> connection, ssh_channel raw)
    : connection_(std::move(connection)), raw_(raw) {
  connection_->add_channel(this);
}

ChannelCore::~ChannelCore() {
  free();
  connection_->remove_channel(this);
}

void ChannelCore::install_message_callbacks() {
  if (raw_ == nullptr || callbacks_) return;
  callbacks_struct_ = {};
  callbacks_struct_.userdata = this;
  callbacks_struct_.channel_data_function = &ChannelCore::on_data;
  callbacks_struct_.channel_eof_function = &ChannelCore::on_eof;
  callbacks_struct_.channel_close_function = &ChannelCore::on_close;
  ssh_callbacks_init(&callbacks_struct_);
  if (ssh_set_channel_callbacks(raw_, &callbacks_struct_) == SSH_OK) callbacks_ = true;
}

// Each call is one data message: libssh hands over everything it still holds
// for that stream, of which the bytes past `held` are the new message. The
// bytes stay in libssh's buffer (return 0) until the message is taken, so the
// window reopens only as fast as messages are taken.
//
// A server that ignores the window would make both grow without end: past
// kMaxUnread nothing more is kept (libssh may drop it all) and the
// connection is marked for dropping.
int ChannelCore::on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr,
                         void* userdata) {
  auto* self = static_cast<ChannelCore*>(userdata);
  if (self->overflowed_) return static_cast<int>(len);
  std::uint32_t& held = self->held_[is_stderr != 0 ? 1 : 0];
  const std::uint64_t unread = std::uint64_t{len} + self->held_[is_stderr != 0 ? 0 : 1];
  if (unread > kMaxUnread) {
    self->overflowed_ = true;
    self->connection_->window_exceeded();
    return static_cast<int>(len);
  }
  std::uint32_t from = std::min(held, len);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  Message m;
  m.kind = Message::Data;
  m.is_stderr = is_stderr != 0;
  m.bytes.assign(bytes + from, bytes + len);
  held = len;
  self->messages_.push_back(std::move(m));
  return 0;
}

void ChannelCore::on_eof(ssh_session, ssh_channel, void* userdata) {
  auto* self = static_cast<ChannelCore*>(userdata);
  self->messages_.push_back(Message{Message::Eof, false, {}});
}

void ChannelCore::on_close(ssh_session, ssh_channel, void* userdata) {
  auto* self = static_cast<ChannelCore*>(userdata);
  self->messages_.push_back(Message{Message::Close, false, {}});
}

// libssh reopens the window on every read from the channel's buffer, by as
// much as its whole default window, whatever the buffer still holds. So the
// bytes of taken messages are released from libssh's buffer only once every
// message kept so far has been taken: the window then reopens only as fast
// as messages are taken, and what libssh holds stays within one window.
ChannelCore::Message ChannelCore::take_message() {
  Message m = std::move(messages_.front());
  messages_.pop_front();
  if (m.kind == Message::Data)
    taken_[m.is_stderr ? 1 : 0] += static_cast<std::uint32_t>(m.bytes.size());
  if (messages_.empty()) release_taken();
  return m;
}

void ChannelCore::release_taken() {
  for (int stream = 0; stream < 2; ++stream) {
    std::uint32_t release = std::min(held_[stream], taken_[stream]);
    held_[stream] -= release;
    taken_[stream] = 0;
    if (raw_ == nullptr) continue;
    std::uint8_t scratch[32768];
    while (release > 0) {
      int k = ssh_channel_read_nonblocking(
          raw_, scratch, std::min<std::uint32_t>(release, sizeof scratch), stream);
      if (k <= 0) break;
      release -= static_cast<std::uint32_t>(k);
    }
  }
  connection_->after_io();
}

void ChannelCore::connection_ended() {
  raw_ = nullptr;
  callbacks_ = false;
  // What a server sent past the window is not shown: the session ends now.
  if (overflowed_) messages_.clear();
  if (!ended_) {
    ended_ = true;
    messages_.push_back(Message{Message::End, false, {}});
  }
}

asio::awaitable<bool> ChannelCore::write_all(const std::uint8_t* data, std::size_t len,
                                             std::string& error) {
  std::size_t off = 0;
  while (off < len) {
    if (raw_ == nullptr || connection_->dead()) {
      error = "connection closed";
      co_return false;
    }
    if (ssh_channel_is_closed(raw_) != 0 || ssh_channel_is_eof(raw_) != 0) {
      // The server has closed (or ended) its side; nothing more can go out.
      if (ssh_channel_is_closed(raw_) != 0) {
        error = "channel closed";
        co_return false;
      }
    }
    std::uint32_t window = ssh_channel_window_size(raw_);
    if (window == 0) {
      co_await connection_->wait_changed();
      continue;
    }
    std::size_t n = std::min<std::size_t>({len - off, window, std::size_t{1} << 20});
    int rc = ssh_channel_write(raw_, data + off, static_cast<std::uint32_t>(n));
    if (rc < 0) {
      error = library_error(connection_->session());
      connection_->drop(error);
      co_return false;
    }
    off += static_cast<std::size_t>(rc);
    connection_->after_io();
    // Keep libssh's output buffer small: wait until the socket took it.
    while (connection_->write_pending() && !connection_->dead()) {
      co_await connection_->wait_changed();
    }
  }
  co_return true;
}

asio::awaitable<long> ChannelCore::read_some(std::uint8_t* buf, std::size_t len,
                                             std::string& error) {
  if (len == 0) co_return 0;
  for (;;) {
    if (raw_ == nullptr || connection_->dead()) {
      error = "connection closed";
      co_return -1;
    }
    int n = ssh_channel_read_nonblocking(
        raw_, buf, static_cast<std::uint32_t>(std::min<std::size_t>(len, 1u << 20)), 0);
    if (n > 0) {
      connection_->after_io();
      co_return n;
    }
    if (n == SSH_EOF) co_return 0;
    if (n == SSH_ERROR) {
      error = library_error(connection_->session());
      co_return -1;
    }
    if (ssh_channel_is_eof(raw_) != 0) co_return 0;
    connection_->after_io();
    co_await connection_->wait_changed();
  }
}

void ChannelCore::send_eof() {
  if (raw_ == nullptr || connection_->dead()) return;
  ssh_channel_send_eof(raw_);
  connection_->after_io();
}

void ChannelCore::send_close() {
  if (raw_ == nullptr || connection_->dead()) return;
  ssh_channel_close(raw_);
  connection_->after_io();
}

void ChannelCore::free() {
  if (raw_ == nullptr) return;
  if (callbacks_) ssh_remove_channel_callbacks(raw_, &callbacks_struct_);
  callbacks_ = false;
  if (!connection_->dead()) ssh_channel_free(raw_);
  raw_ = nullptr;
  connection_->after_io();
}

}  // namespace detail

// ---- public handles -------------------------------------------------------

bool is_channel_open_timeout(const AppError& error) {
  return error.kind() == AppErrorKind::Ssh && error.detail() == kChannelOpenTimedOut;
}

bool is_subsystem_reply_timeout(const AppError& error) {
  return error.kind() == AppErrorKind::Ssh && error.detail() == kSubsystemReplyTimedOut;
}

SshConnection::SshConnection(std::shared_ptr<detail::ConnectionCore> core)
    : core_(std::move(core)) {}

SshConnection::~SshConnection() {
  auto core = std::move(core_);
  if (!core) return;
  asio::post(core->strand(), [core]() { core->drop("closed"); });
}

asio::any_io_executor SshConnection::executor() const { return core_->strand(); }

bool SshConnection::alive() const {
  // Read from other threads only as a hint; the strand holds the truth.
  return core_ && !core_->dead();
}

namespace {

asio::awaitable<void> disconnect_here(std::shared_ptr<detail::ConnectionCore> core,
                                      std::string description) {
  co_await core->disconnect(std::move(description));
}

asio::awaitable<AppResult<std::shared_ptr<detail::ChannelCore>>> open_channel_here(
    std::shared_ptr<detail::ConnectionCore> core, std::string subsystem,
    std::chrono::milliseconds open_limit, std::chrono::milliseconds reply_limit) {
  if (core->dead()) co_return fail(AppError::ssh_protocol(core->end_reason()));
  ssh_channel raw = ssh_channel_new(core->session());
  if (raw == nullptr)
    co_return fail(AppError::ssh_protocol(detail::library_error(core->session())));
  auto ch = std::make_shared<detail::ChannelCore>(core, raw);
  const auto deadline = detail::Clock::now() + open_limit;
  for (;;) {
    if (ch->raw() == nullptr) co_return fail(AppError::ssh_protocol(core->end_reason()));
    int rc = ssh_channel_open_session(ch->raw());
    core->after_io();
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) {
      co_return fail(AppError::ssh_protocol(detail::library_error(core->session())));
    }
    if (detail::Clock::now() >= deadline) {
      co_return fail(AppError::ssh(std::string(kChannelOpenTimedOut)));
    }
    co_await core->wait_changed_until(deadline);
  }
  // The server's reply is waited for (libssh has no way to leave it), but
  // only so long: keep-alives can hold a connection up for good while the
  // server never answers.
  const auto reply_deadline = detail::Clock::now() + reply_limit;
  for (;;) {
    if (ch->raw() == nullptr) co_return fail(AppError::ssh_protocol(core->end_reason()));
    int rc = ssh_channel_request_subsystem(ch->raw(), subsystem.c_str());
    core->after_io();
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) {
      co_return fail(AppError::ssh_protocol(detail::library_error(core->session())));
    }
    if (detail::Clock::now() >= reply_deadline) {
      co_return fail(AppError::ssh(std::string(kSubsystemReplyTimedOut)));
    }
    co_await core->wait_changed_until(reply_deadline);
  }
  co_return ch;
}

asio::awaitable<Result<std::size_t, std::string>> read_here(
    std::shared_ptr<detail::ChannelCore> core, std::span<std::uint8_t> buf) {
  std::string error;
  long n = co_await core->read_some(buf.data(), buf.size(), error);
  if (n < 0) co_return fail(std::move(error));
  co_return static_cast<std::size_t>(n);
}

asio::awaitable<Result<Unit, std::string>> write_here(std::shared_ptr<detail::ChannelCore> core,
                                                      std::span<const std::uint8_t> data) {
  std::string error;
  if (!co_await core->write_all(data.data(), data.size(), error)) co_return fail(std::move(error));
  co_return Unit{};
}

asio::awaitable<void> close_here(std::shared_ptr<detail::ChannelCore> core) {
  core->send_eof();
  core->send_close();
  core->free();
  co_return;
}

}  // namespace

asio::awaitable<void> SshConnection::disconnect_by_application(std::string description) {
  auto core = core_;
  co_await asio::co_spawn(core_->strand(), disconnect_here(std::move(core), std::move(description)),
                          asio::use_awaitable);
}

asio::awaitable<AppResult<std::shared_ptr<SshChannel>>> SshConnection::open_subsystem_channel(
    std::string subsystem, std::chrono::milliseconds open_limit,
    std::chrono::milliseconds reply_limit) {
  auto self = shared_from_this();
  auto core = core_;
  auto opened = co_await detail::run_on(
      core_->strand(),
      open_channel_here(std::move(core), std::move(subsystem), open_limit, reply_limit));
  if (!opened) co_return fail(std::move(opened).error());
  co_return std::shared_ptr<SshChannel>(new SshChannel(self, std::move(opened).value()));
}

SshChannel::SshChannel(std::shared_ptr<SshConnection> connection,
                       std::shared_ptr<detail::ChannelCore> core)
    : connection_(std::move(connection)), core_(std::move(core)) {}

SshChannel::~SshChannel() {
  auto core = std::move(core_);
  if (!core) return;
  auto strand = core->connection()->strand();
  // The channel record must be freed on its strand; the connection share is
  // released after it.
  asio::post(strand, [core = std::move(core), conn = std::move(connection_)]() mutable {
    core.reset();
    conn.reset();
  });
}

asio::awaitable<Result<std::size_t, std::string>> SshChannel::read_some(
    std::span<std::uint8_t> buf) {
  auto core = core_;
  const auto& strand = core_->connection()->strand();
  if (strand.running_in_this_thread()) co_return co_await read_here(std::move(core), buf);
  co_return co_await detail::run_on(strand, read_here(std::move(core), buf));
}

asio::awaitable<Result<Unit, std::string>> SshChannel::write_all(
    std::span<const std::uint8_t> data) {
  auto core = core_;
  const auto& strand = core_->connection()->strand();
  if (strand.running_in_this_thread()) co_return co_await write_here(std::move(core), data);
  co_return co_await detail::run_on(strand, write_here(std::move(core), data));
}

asio::awaitable<void> SshChannel::close() {
  auto core = core_;
  co_await asio::co_spawn(core_->connection()->strand(), close_here(std::move(core)),
                          asio::use_awaitable);
}

}  // namespace quarnel
