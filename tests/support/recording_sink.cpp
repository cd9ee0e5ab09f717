/*
 * Keeps emitted events in one list that tests can query or wait on. emit appends under the mutex
 * and wakes the waiters; the specific waits hand wait_for a predicate over the list. A session's
 * events are found by exact name, a fixed prefix plus its id.
 */
#include "support/recording_sink.h"

namespace quarnel::test {

namespace {

// Takes no lock itself: callers hold the sink's mutex, and wait predicates may use it where
// output_of would lock twice.
std::string output_in(const std::vector<RecordingSink::Event>& events, const std::string& id) {
  std::string out;
  for (const auto& e : events) {
    if (e.name == "ssh-output-" + id) out += decode_bytes(e.payload);
  }
  return out;
}

}  // namespace

std::string decode_bytes(std::string_view payload) {
  std::string out;
  unsigned v = 0;
  bool in_number = false;
  for (char c : payload) {
    if (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<unsigned>(c - '0');
      in_number = true;
    } else {
      // A number is stored at the first non-digit after it, so in "[104,105]" the comma stores 104
      // and the bracket 105, while "[]" stores nothing.
      if (in_number) out.push_back(static_cast<char>(v));
      v = 0;
      in_number = false;
    }
  }
  return out;
}

bool RecordingSink::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), std::move(payload_json)});
  cv_.notify_all();
  return true;
}

std::vector<RecordingSink::Event> RecordingSink::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

bool RecordingSink::wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                             std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before any waiting, so earlier events count. It runs with the mutex
  // held and must not call the sink's own methods.
  return cv_.wait_for(lock, limit, [&] { return pred(events_); });
}

std::string RecordingSink::output_of(const std::string& id) {
  std::lock_guard lock(mutex_);
  return output_in(events_, id);
}

bool RecordingSink::wait_output_contains(const std::string& id, const std::string& text,
                                         std::chrono::milliseconds limit) {
  return wait_for(
      [&](const std::vector<Event>& evs) {
        // Searching the joined output finds text that was split across events.
        return output_in(evs, id).find(text) != std::string::npos;
      },
      limit);
}

bool RecordingSink::wait_closed(const std::string& id, std::chrono::milliseconds limit) {
  return wait_for(
      [&](const std::vector<Event>& evs) {
        for (const auto& e : evs) {
          if (e.name == "ssh-closed-" + id) return true;
        }
        return false;
      },
      limit);
}

std::vector<std::string> RecordingSink::closed_of(const std::string& id) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) {
    if (e.name == "ssh-closed-" + id) out.push_back(e.payload);
  }
  return out;
}

}  // namespace quarnel::test
