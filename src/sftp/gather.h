// Writers that gather small writes into one buffer of a fixed size and pass
// it on whole: the local file (one visit to the blocking pool per buffer) and
// the remote file (one write request per buffer).
#pragma once

#include <algorithm>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace quarnel::sftp {

// Takes all of `data` into `buffer`, filling it up to `capacity` bytes; each
// time it is full, awaits `pass_on()`, which must empty it. Answers the bytes
// taken, or the error of the pass-on that failed.
template <class Error, class PassOn>
asio::awaitable<Result<std::size_t, Error>> gather(std::vector<std::uint8_t>& buffer,
                                                   std::size_t capacity,
                                                   std::span<const std::uint8_t> data,
                                                   PassOn pass_on) {
  std::size_t taken = 0;
  while (taken < data.size()) {
    const std::size_t n = std::min(data.size() - taken, capacity - buffer.size());
    buffer.insert(buffer.end(), data.begin() + static_cast<std::ptrdiff_t>(taken),
                  data.begin() + static_cast<std::ptrdiff_t>(taken + n));
    taken += n;
    if (buffer.size() == capacity) {
      auto passed = co_await pass_on();
      if (!passed) co_return fail(std::move(passed).error());
    }
  }
  co_return taken;
}

}  // namespace quarnel::sftp
