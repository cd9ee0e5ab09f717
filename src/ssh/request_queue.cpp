/*
 * Carries requests from many counted senders to one receiver through a queue of fixed capacity.
 * Each non-empty RequestSender counts as one sender until release, and a count of zero closes the
 * queue once its items are drained. A request goes straight into the items when there is room;
 * otherwise it parks in a Waiter until try_pop moves it in or close_receiver refuses it. The
 * notify callback and the wake-ups run after the mutex is let go.
 */
#include "ssh/request_queue.h"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quarnel {

// A sender waiting for room. The receiver moves its request into the queue
// (or refuses it) and then signals it through its one-slot channel, which is
// safe to complete from any thread.
struct RequestQueue::Waiter {
  explicit Waiter(const asio::any_io_executor& ex, SessionRequest r)
      : request(std::move(r)), signal(ex, 1) {}
  SessionRequest request;
  bool accepted = false;
  // The one buffered slot keeps a signal that arrives after push unlocks but before it starts to
  // receive; without it that wake-up could be lost.
  asio::experimental::concurrent_channel<void(asio::error_code, int)> signal;
};

RequestSender::RequestSender(std::shared_ptr<RequestQueue> queue) : queue_(std::move(queue)) {
  if (queue_) queue_->add_sender();
}

RequestSender::RequestSender(const RequestSender& other) : queue_(other.queue_) {
  if (queue_) queue_->add_sender();
}

// The count stays as it is: the sender's place passes over, and the emptied source releases
// nothing.
RequestSender::RequestSender(RequestSender&& other) noexcept : queue_(std::move(other.queue_)) {}

RequestSender& RequestSender::operator=(const RequestSender& other) {
  // Releasing first on self-assignment would empty the very queue pointer about to be copied.
  if (this != &other) {
    release();
    queue_ = other.queue_;
    if (queue_) queue_->add_sender();
  }
  return *this;
}

RequestSender& RequestSender::operator=(RequestSender&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

RequestSender::~RequestSender() { release(); }

void RequestSender::release() {
  if (queue_) {
    // Taken off the count before the pointer is reset, since the reset may destroy the queue. A
    // second release finds no queue and does nothing.
    queue_->remove_sender();
    queue_.reset();
  }
}

asio::awaitable<Result<Unit, SessionRequest>> RequestSender::send(SessionRequest request) const {
  if (!queue_) co_return fail(std::move(request));
  // The copy keeps the queue open for as long as this send waits.
  RequestSender keep(*this);
  co_return co_await keep.queue_->push(std::move(request));
}

RequestSender::TrySend RequestSender::try_send(SessionRequest& request) const {
  if (!queue_) return TrySend::closed;
  return queue_->try_push(request);
}

void RequestQueue::set_notify(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void RequestQueue::add_sender() {
  std::lock_guard lock(mutex_);
  ++senders_;
}

void RequestQueue::remove_sender() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called after it, because a callback that asks ready() would lock
    // the same mutex again.
    if (--senders_ == 0) notify = notify_;
  }
  if (notify) notify();
}

asio::awaitable<Result<Unit, SessionRequest>> RequestQueue::push(SessionRequest request) {
  std::shared_ptr<Waiter> waiter;
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) co_return fail(std::move(request));
    if (items_.size() < capacity_ && waiters_.empty()) {
      items_.push_back(std::move(request));
      notify = notify_;
    } else {
      // Asking for the coroutine's own executor does not suspend, so the mutex is not held across
      // a wait here.
      waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor, std::move(request));
      waiters_.push_back(waiter);
    }
  }
  if (!waiter) {
    if (notify) notify();
    co_return Unit{};
  }
  // Woken once the receiver has taken the request in or refused it.
  asio::error_code ec;
  co_await waiter->signal.async_receive(asio::redirect_error(asio::use_awaitable, ec));
  // The signal only says that a decision was made; accepted, read under the lock that guards its
  // writing, says which. A refused request is still in the waiter and goes back to the caller.
  std::lock_guard lock(mutex_);
  if (waiter->accepted) co_return Unit{};
  co_return fail(std::move(waiter->request));
}

RequestSender::TrySend RequestQueue::try_push(SessionRequest& request) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return RequestSender::TrySend::closed;
    if (items_.size() >= capacity_ || !waiters_.empty()) return RequestSender::TrySend::full;
    items_.push_back(std::move(request));
    notify = notify_;
  }
  if (notify) notify();
  return RequestSender::TrySend::sent;
}

void RequestQueue::wake(const std::shared_ptr<Waiter>& waiter) {
  // The result can be ignored: a waiter leaves waiters_ before its one wake, so its slot is free.
  waiter->signal.try_send(asio::error_code{}, 0);
}

std::optional<SessionRequest> RequestQueue::try_pop() {
  std::shared_ptr<Waiter> moved_in;
  std::optional<SessionRequest> out;
  {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    out.emplace(std::move(items_.front()));
    items_.pop_front();
    // Refilling the freed slot under the same lock keeps senders waiting only while the queue is
    // full. With capacity 256 and three waiters, a pop leaves 255 items, the first waiter makes it
    // 256 again, and two still wait. No notify follows, so the receiver must check ready() again
    // after each pop.
    if (!waiters_.empty() && items_.size() < capacity_) {
      moved_in = std::move(waiters_.front());
      waiters_.pop_front();
      items_.push_back(std::move(moved_in->request));
      moved_in->accepted = true;
    }
  }
  if (moved_in) wake(moved_in);
  return out;
}

bool RequestQueue::ready() {
  std::lock_guard lock(mutex_);
  // A new queue has no senders and so already counts as closed; create a RequestSender before the
  // receiver first looks.
  return !items_.empty() || senders_ == 0;
}

bool RequestQueue::closed() {
  std::lock_guard lock(mutex_);
  return items_.empty() && senders_ == 0;
}

std::size_t RequestQueue::size() {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::size_t RequestQueue::waiting() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void RequestQueue::close_receiver() {
  std::deque<std::shared_ptr<Waiter>> refused;
  std::deque<SessionRequest> dropped;
  {
    std::lock_guard lock(mutex_);
    // Set in the same locked step as the swaps, so no push can join waiters_ after they were
    // emptied and then wait forever.
    receiver_gone_ = true;
    refused.swap(waiters_);
    dropped.swap(items_);
    notify_ = nullptr;
  }
  for (auto& w : refused) wake(w);
}

}  // namespace quarnel
