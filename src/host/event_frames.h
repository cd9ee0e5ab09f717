// The events on their way to the page, as one byte stream. The page reads
// it as the body of one never-ending response of our own scheme, so the
// bytes of a session's output reach the emulator as the bytes they are: no
// Base64, no script text, no JSON array of numbers. Each event is one frame:
//
//   kind    1 byte    'J' (a JSON payload) or 'B' (raw bytes)
//   name    4 bytes   the name's length, little endian
//   payload 4 bytes   the payload's length, little endian
//   the name, then the payload
//
// Frames leave in the order they were added: one stream carries every
// event, so no event overtakes another (a session's closed event comes after
// all of its output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::host {

inline constexpr std::size_t kFrameHeaderBytes = 9;
inline constexpr char kJsonFrame = 'J';
inline constexpr char kBytesFrame = 'B';

class EventFrames {
 public:
  void add_json(std::string_view name, std::string_view payload_json);
  void add_bytes(std::string_view name, std::span<const std::uint8_t> bytes);

  // Moves up to out.size() bytes of the stream into `out`; gives how many.
  std::size_t read(std::span<std::uint8_t> out);

  // Bytes added and not read yet.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

 private:
  void add(char kind, std::string_view name, std::string_view payload);
  // Whole pieces of the stream; the first is read from `offset_` on.
  std::deque<std::string> pieces_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace quarnel::host
