// Overwriting memory that held a secret before it is freed or reused. The
// stores are volatile, so the compiler may not drop them as dead.
#pragma once

#include <cstddef>
#include <string>

namespace quarnel {

inline void wipe_bytes(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// The whole buffer (a shorter text may have left older bytes behind), then
// the text is emptied; the buffer stays allocated. For UTF-8 and UTF-16 text.
template <class Char>
void wipe_text(std::basic_string<Char>& text) {
  text.resize(text.capacity());
  wipe_bytes(text.data(), text.size() * sizeof(Char));
  text.clear();
}

}  // namespace quarnel
