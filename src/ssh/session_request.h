// What the session commands queue for a session's I/O task.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace quarnel {

struct WriteRequest {
  std::vector<std::uint8_t> bytes;
};
struct ResizeRequest {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};
struct CloseRequest {};

using SessionRequest = std::variant<WriteRequest, ResizeRequest, CloseRequest>;

}  // namespace quarnel
