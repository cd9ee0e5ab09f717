#include "http/utf8_lossy.h"

namespace quarnel::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  int length;  // 0: not a lead byte
  unsigned char second_low, second_high;
};

// The length of the sequence a byte starts and the range its second byte
// must lie in (which rules out overlong forms, surrogates and code points
// above U+10FFFF).
Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from i form a well-formed sequence (its length), or, as a
// negative number, how many form the maximal ill-formed part to replace.
int sequence_at(std::string_view s, std::size_t i) {
  Lead lead = lead_of(static_cast<unsigned char>(s[i]));
  if (lead.length == 0) return -1;
  for (int k = 1; k < lead.length; ++k) {
    if (i + k >= s.size()) return -k;
    auto c = static_cast<unsigned char>(s[i + k]);
    unsigned char low = k == 1 ? lead.second_low : 0x80;
    unsigned char high = k == 1 ? lead.second_high : 0xBF;
    if (c < low || c > high) return -k;
  }
  return lead.length;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    int n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += -n;
    }
  }
  return out;
}

}  // namespace quarnel::http
