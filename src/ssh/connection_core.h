// Inside a connection: the libssh session, the strand that owns it, the loops
// that drive it, and the channel records. Everything here runs on the strand
// unless it says otherwise.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::detail {

using Strand = asio::strand<asio::io_context::executor_type>;
using Clock = std::chrono::steady_clock;

// The keep-alive: a probe after `interval` of silence, the connection dropped
// when more than `max_unanswered` probes in a row get nothing back.
struct KeepAlive {
  std::chrono::milliseconds interval{30000};
  int max_unanswered = 3;
};

class ChannelCore;

template <class T>
asio::awaitable<void> store_result(std::optional<T>& out, asio::awaitable<T> task) {
  out.emplace(co_await std::move(task));
}

// Runs the task on the strand and resumes the caller on its own executor
// with the task's result (which need not be default-constructible).
template <class Executor, class T>
asio::awaitable<T> run_on(const Executor& executor, asio::awaitable<T> task) {
  std::optional<T> out;
  co_await asio::co_spawn(executor, store_result(out, std::move(task)), asio::use_awaitable);
  co_return std::move(*out);
}

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  explicit ConnectionCore(Strand strand);
  ~ConnectionCore();
  ConnectionCore(const ConnectionCore&) = delete;
  ConnectionCore& operator=(const ConnectionCore&) = delete;

  const Strand& strand() const { return strand_; }
  ssh_session session() const { return session_; }

  // Takes the new libssh session (options set, not yet connected) and the
  // connected socket it was given; watches a duplicate of the socket.
  bool adopt(ssh_session session, int fd);

  // Waits for the socket to be readable (or writable when libssh has output
  // pending), or until the deadline. Used before the loops run.
  asio::awaitable<void> wait_socket(Clock::time_point deadline);

  // Starts the reader and keep-alive loops once the transport stands.
  void start(KeepAlive keepalive);

  // Wakes every coroutine waiting in wait_changed. Called after each round of
  // packet processing and whenever some other state they watch changes.
  void notify();
  asio::awaitable<void> wait_changed();
  asio::awaitable<void> wait_changed_until(Clock::time_point deadline);

  // After a libssh call that may have queued output: starts flushing it.
  void after_io();
  bool write_pending() const;

  // Processes whatever the socket has (reads, writes, runs callbacks).
  void pump();

  bool dead() const { return dead_; }
  const std::string& end_reason() const { return end_reason_; }

  // Sends what is still queued for the socket, then a disconnect "by
  // application" with the description, then ends.
  asio::awaitable<void> disconnect(std::string description);
  // Keeps the socket non-blocking: libssh makes it blocking once connected,
  // and a blocking write would stall the strand on a slow peer.
  void keep_non_blocking();
  // Ends the connection without a disconnect message.
  void drop(const std::string& reason);

  void add_channel(ChannelCore* channel);
  void remove_channel(ChannelCore* channel);

  // A channel has received more than its receive window allows: the
  // connection is dropped after the current round of packet processing.
  void window_exceeded() { window_exceeded_ = true; }

  // Packets received so far (for the keep-alive and for tests).
  std::uint64_t packets_in() const { return counter_.in_packets; }
  std::uint64_t bytes_out() const { return socket_counter_.out_bytes; }

 private:
  asio::awaitable<void> reader_loop(std::shared_ptr<ConnectionCore> self);
  asio::awaitable<void> flusher_loop(std::shared_ptr<ConnectionCore> self);
  asio::awaitable<void> keepalive_loop(std::shared_ptr<ConnectionCore> self, KeepAlive ka);
  void send_keepalive();
  asio::awaitable<void> linger(std::shared_ptr<ConnectionCore> keep);
  void check_alive();
  void end(bool send_disconnect, const std::string& description, const std::string& reason);
  void note_received();

  Strand strand_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  std::unique_ptr<asio::posix::stream_descriptor> socket_;
  asio::steady_timer changed_;
  asio::steady_timer keepalive_timer_;
  ssh_counter_struct counter_{};
  ssh_counter_struct socket_counter_{};
  std::uint64_t seen_packets_ = 0;      // for the keep-alive
  std::uint64_t notified_packets_ = 0;  // for waking waiters after a libssh call
  Clock::time_point last_activity_ = Clock::now();
  int unanswered_ = 0;
  bool flushing_ = false;
  bool started_ = false;
  bool dead_ = false;
  bool window_exceeded_ = false;
  std::string end_reason_;
  std::vector<ChannelCore*> channels_;
};

// One channel record. For the shell channel the data callback keeps every
// data message with its boundaries; other channels are read as a stream.
class ChannelCore {
 public:
  // The most received bytes the shell channel may hold unread. A server that
  // keeps to the window libssh advertises stays below it (about 1 MB is the
  // most libssh grants beyond what has been read); more means the server
  // ignores the window. The connection is then dropped, so what one session
  // holds (its kept messages and libssh's buffer) stays within this bound.
  static constexpr std::uint32_t kMaxUnread = 2u * 1024u * 1024u;

  struct Message {
    enum Kind { Data, Eof, Close, End } kind = Data;
    bool is_stderr = false;
    std::vector<std::uint8_t> bytes;
  };

  ChannelCore(std::shared_ptr<ConnectionCore> connection, ssh_channel raw);
  ~ChannelCore();
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  const std::shared_ptr<ConnectionCore>& connection() const { return connection_; }
  ssh_channel raw() const { return raw_; }

  // Keeps data, end-of-file and close as messages, in arrival order.
  void install_message_callbacks();
  std::deque<Message>& messages() { return messages_; }
  // Takes the front message. Once none is left, libssh releases the bytes
  // of the taken ones, which reopens the channel's window.
  Message take_message();

  // The connection has ended: libssh has freed (or will free) the channel.
  void connection_ended();

  asio::awaitable<bool> write_all(const std::uint8_t* data, std::size_t len, std::string& error);
  // Reads the stream (no message callbacks installed). 0 is end of file.
  asio::awaitable<long> read_some(std::uint8_t* buf, std::size_t len, std::string& error);

  void send_eof();
  void send_close();
  // Removes the callbacks and frees the libssh channel.
  void free();

 private:
  static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr,
                     void* userdata);
  static void on_eof(ssh_session, ssh_channel, void* userdata);
  static void on_close(ssh_session, ssh_channel, void* userdata);

  std::shared_ptr<ConnectionCore> connection_;
  ssh_channel raw_ = nullptr;
  bool callbacks_ = false;
  ssh_channel_callbacks_struct callbacks_struct_{};
  std::deque<Message> messages_;
  void release_taken();
  std::uint32_t held_[2] = {0, 0};   // bytes left in libssh's stdout/stderr buffers
  std::uint32_t taken_[2] = {0, 0};  // of those, the bytes of messages already taken
  bool ended_ = false;
  bool overflowed_ = false;  // more than kMaxUnread arrived unread
};

}  // namespace quarnel::detail
