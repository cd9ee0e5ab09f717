/*
 * Checks event names and writes byte arrays as JSON text by hand, which the default emit_bytes
 * passes on to the sink's own emit.
 */
#include "lib/events.h"

namespace quarnel {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string byte_array_json(std::span<const std::uint8_t> bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, so this reserve covers the whole text.
  out.reserve(2 + bytes.size() * 4);
  out.push_back('[');
  char digits[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    unsigned v = bytes[i];
    std::size_t n = 0;
    if (v >= 100) digits[n++] = static_cast<char>('0' + v / 100);
    // The remainder keeps inner zeros: 105 gives 1, then 10 % 10 = 0, then 5.
    if (v >= 10) digits[n++] = static_cast<char>('0' + (v / 10) % 10);
    digits[n++] = static_cast<char>('0' + v % 10);
    out.append(digits, n);
  }
  out.push_back(']');
  return out;
}

bool EventSink::emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  return emit(name, byte_array_json(bytes));
}

}  // namespace quarnel
