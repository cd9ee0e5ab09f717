// The bounded request queue of one session: many senders (the command tasks,
// on any thread), one receiver (the session's I/O task, on its connection's
// strand). First in, first out; a sender that finds the queue full waits, and
// keeps its place ahead of senders that come after it. When every sender is
// gone the receiver first gets what is still queued, then learns that the
// queue is closed.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/result.h"
#include "ssh/session_request.h"

namespace quarnel {

class RequestQueue;

// A sending end. Copies are further senders of the same queue.
class RequestSender {
 public:
  RequestSender() = default;
  explicit RequestSender(std::shared_ptr<RequestQueue> queue);
  RequestSender(const RequestSender& other);
  RequestSender(RequestSender&& other) noexcept;
  RequestSender& operator=(const RequestSender& other);
  RequestSender& operator=(RequestSender&& other) noexcept;
  ~RequestSender();

  // Puts the request at the end of the queue, waiting while it is full. Fails
  // only when the receiver is gone, and then hands the request back.
  asio::awaitable<Result<Unit, SessionRequest>> send(SessionRequest request) const;

  enum class TrySend { sent, full, closed };
  // Puts the request at the end of the queue when that needs no wait (there
  // is room and no sender waits ahead of it); otherwise leaves it as it was.
  TrySend try_send(SessionRequest& request) const;

 private:
  void release();
  std::shared_ptr<RequestQueue> queue_;
};

class RequestQueue : public std::enable_shared_from_this<RequestQueue> {
 public:
  static constexpr std::size_t kCapacity = 256;

  explicit RequestQueue(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // Receiver side. `notify` is called (from any thread, without the queue's
  // lock) whenever a request arrives or the last sender goes.
  void set_notify(std::function<void()> notify);
  // The next request, or none when the queue is empty.
  std::optional<SessionRequest> try_pop();
  // Whether try_pop would give a request, or the queue is closed.
  bool ready();
  // Empty and without senders.
  bool closed();
  // The receiver is gone: queued requests are dropped and waiting senders
  // fail; later sends fail at once.
  void close_receiver();

  std::size_t size();
  // How many senders wait for room.
  std::size_t waiting();

 private:
  friend class RequestSender;
  struct Waiter;
  void add_sender();
  void remove_sender();
  asio::awaitable<Result<Unit, SessionRequest>> push(SessionRequest request);
  RequestSender::TrySend try_push(SessionRequest& request);
  void wake(const std::shared_ptr<Waiter>& waiter);

  const std::size_t capacity_;
  std::mutex mutex_;  // guards everything below; never held across a wait
  std::deque<SessionRequest> items_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  std::size_t senders_ = 0;
  bool receiver_gone_ = false;
  std::function<void()> notify_;
};

}  // namespace quarnel
