#include "http/utf8_lossy.h"

#include <gtest/gtest.h>

namespace quarnel::http {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Lossy, EachMaximalIllFormedPartBecomesOneReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       std::string("a") + R + "b"},
      {"\xe2\x82", R},  // cut short at the end
      {"\xe2\x82"
       "A",
       std::string(R) + "A"},                            // cut short by another character
      {"\xf0\x9f\x98", R},                               // three of four bytes
      {"\xc0\xaf", std::string(R) + R},                  // overlong form
      {"\xe0\x80\xaf", std::string(R) + R + R},          // overlong three-byte form
      {"\xed\xa0\x80", std::string(R) + R + R},          // encoded surrogate
      {"\xf4\x90\x80\x80", std::string(R) + R + R + R},  // above U+10FFFF
      {"\x80\x80", std::string(R) + R},                  // lone continuation bytes
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

}  // namespace
}  // namespace quarnel::http
