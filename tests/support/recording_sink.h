// An event sink that records every event, for tests that wait on what the
// code under test emits, and the decoder of the byte arrays that output
// events carry ("[104,105]" is "hi").
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/events.h"

namespace quarnel::test {

// The bytes of a byte-array payload: "[1,2,3]" to "\x01\x02\x03".
std::string decode_bytes(std::string_view payload);

class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  bool emit(std::string_view name, std::string payload_json) override;

  std::vector<Event> events();

  // Waits until the predicate holds over the events recorded so far.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The bytes of every output event of a session, in order.
  std::string output_of(const std::string& id);
  bool wait_output_contains(const std::string& id, const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool wait_closed(const std::string& id,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The payload of the session's closed events, in order.
  std::vector<std::string> closed_of(const std::string& id);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace quarnel::test
