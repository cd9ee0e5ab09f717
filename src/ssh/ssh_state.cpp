/*
 * Keeps the table of live sessions, the acknowledging side of output flow control and the emitters
 * of the two session events. Lookups hand out copies or shares of an entry's parts, so callers can
 * use them after the table lock is gone. An acknowledgement passes from the table to the session's
 * flow, which lowers its count and may wake the I/O task.
 */
#include "ssh/ssh_state.h"

#include <string>

namespace quarnel {

void OutputFlow::acknowledged(std::uint64_t bytes) {
  std::uint64_t cur = unacked_.load(std::memory_order_relaxed);
  std::uint64_t next;
  do {
    next = bytes >= cur ? 0 : cur - bytes;
  } while (!unacked_.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  std::function<void()> wake;
  {
    std::lock_guard lock(wake_mutex_);
    wake = wake_;
  }
  // Wakes only on the step that ends a pause. With a limit of 100 and 150 waiting, acknowledging
  // 40 leaves 110 and wakes nobody; 10 more reach 100, which is no longer paused, and wake the
  // task.
  if (wake && cur > limit_ && next <= limit_) wake();
}

void OutputFlow::set_wake(std::function<void()> wake) {
  std::lock_guard lock(wake_mutex_);
  wake_ = std::move(wake);
}

void SshState::insert_session(const std::string& id, SessionHandle handle) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) {
    sessions_.emplace(id, std::move(handle));
  } else {
    // Dropping the old sender may run its queue's notify callback under this mutex, so that
    // callback must not call into the table.
    it->second = std::move(handle);  // the replaced handle is released here
  }
}

std::optional<RequestSender> SshState::session_sender(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  // The copy counts as a further sender, so the queue stays open while the caller holds it, even
  // if the entry is removed. Copying takes the queue's mutex inside the table's; keep that order.
  return it->second.requests;
}

std::shared_ptr<SshConnection> SshState::session_connection(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  return it->second.connection;
}

std::shared_ptr<OutputFlow> SshState::session_output(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  return it->second.output;
}

void SshState::acknowledge_output(const std::string& id, std::uint64_t bytes) {
  // Acknowledged outside the lock: it may wake the session's I/O task.
  if (auto flow = session_output(id)) flow->acknowledged(bytes);
}

std::optional<SessionHandle> SshState::remove_session(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  // Moved out before the erase, so the sender count does not drop here and the handle's release is
  // left to the caller, outside the lock.
  SessionHandle out = std::move(it->second);
  sessions_.erase(it);
  return out;
}

std::size_t SshState::remove_all_sessions() {
  std::unordered_map<std::string, SessionHandle> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(sessions_);
  }
  return taken.size();  // released here, outside the lock
}

std::size_t SshState::size() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::string output_payload(const std::uint8_t* data, std::size_t len) {
  return byte_array_json(std::span<const std::uint8_t>(data, len));
}

void emit_output_event(EventSink* events, std::string_view name, const std::uint8_t* data,
                       std::size_t len) {
  if (events == nullptr) return;
  (void)events->emit_bytes(name, std::span<const std::uint8_t>(data, len));
}

void emit_closed_event(EventSink* events, std::string_view name, std::string_view reason) {
  if (events == nullptr) return;
  std::string payload;
  payload.reserve(reason.size() + 2);
  payload.push_back('"');
  payload.append(reason);  // "closed" or "lost": nothing to escape
  payload.push_back('"');
  (void)events->emit(name, std::move(payload));
}

}  // namespace quarnel
