// The back end's side of named events. The host implements EventSink; any
// thread may emit, and the host delivers to the page's listeners in the order
// of the emits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarnel {

// Letters, digits and "-", "/", ":", "_"; nothing else, and not empty.
bool is_valid_event_name(std::string_view name);

// A byte array as compact JSON: "[", the decimal values joined by ",", "]".
std::string byte_array_json(std::span<const std::uint8_t> bytes);

class EventSink {
 public:
  virtual ~EventSink() = default;
  // payload_json is the event's payload as JSON text. Returns false when the
  // name is not a valid event name (the event is dropped).
  virtual bool emit(std::string_view name, std::string payload_json) = 0;
  // An event whose payload is a byte array (as JSON, byte_array_json of the
  // bytes). A sink may carry the bytes as they are and turn them into the
  // page's arrays only where a listener wants them; this default emits the
  // JSON text.
  virtual bool emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes);
};

}  // namespace quarnel
