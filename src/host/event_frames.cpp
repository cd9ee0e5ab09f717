/*
 * Packs events into length-prefixed frames and hands them out as one byte stream, in whatever
 * chunk sizes the reader asks for. Adding appends to the last string of a queue; reading copies
 * from the first and drops it once used up, so a frame may be split over several reads. There is
 * no lock, so adds and reads must not overlap.
 */
#include "host/event_frames.h"

#include <algorithm>
#include <cstring>

namespace quarnel::host {

namespace {

// Small frames join the last piece up to this size, so a burst of small
// events is not a piece each; larger payloads are a piece of their own.
constexpr std::size_t kJoinBytes = 64 * 1024;

void put_u32(std::string& out, std::size_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}

}  // namespace

void EventFrames::add_json(std::string_view name, std::string_view payload_json) {
  add(kJsonFrame, name, payload_json);
}

void EventFrames::add_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  add(kBytesFrame, name,
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void EventFrames::add(char kind, std::string_view name, std::string_view payload) {
  const std::size_t frame = kFrameHeaderBytes + name.size() + payload.size();
  if (pieces_.empty() || pieces_.back().size() + frame > kJoinBytes) {
    pieces_.emplace_back();
    // Room for about four such frames, capped at the join size: a 100-byte frame reserves 400
    // bytes, a 100,000-byte one just its own size.
    pieces_.back().reserve(std::max(frame, std::min(kJoinBytes, frame * 4)));
  }
  std::string& piece = pieces_.back();
  piece += kind;
  put_u32(piece, name.size());
  put_u32(piece, payload.size());
  piece += name;
  piece += payload;
  size_ += frame;
}

std::size_t EventFrames::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size() && !pieces_.empty()) {
    const std::string& piece = pieces_.front();
    const std::size_t n = std::min(out.size() - done, piece.size() - offset_);
    std::memcpy(out.data() + done, piece.data() + offset_, n);
    done += n;
    offset_ += n;
    if (offset_ == piece.size()) {
      pieces_.pop_front();
      // The next piece has not been touched yet, so it is read from its start.
      offset_ = 0;
    }
  }
  size_ -= done;
  return done;
}

void EventFrames::clear() {
  pieces_.clear();
  offset_ = 0;
  size_ = 0;
}

}  // namespace quarnel::host
