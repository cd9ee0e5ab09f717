#include "lib/unicode_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quarnel {
namespace {

TEST(UnicodeTextTest, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  host  ", "host"},
      {"\t\r\n host \x0b\x0c", "host"},
      {"\xc2\xa0nbsp\xc2\xa0", "nbsp"},                              // U+00A0
      {"\xe3\x80\x80wide\xe3\x80\x80", "wide"},                      // U+3000
      {"\xe2\x80\xa8x\xe2\x80\xa9", "x"},                            // U+2028, U+2029
      {"\xc2\x85x\xe1\x9a\x80", "x"},                                // U+0085, U+1680
      {"a b", "a b"},                                                // inside is kept
      {"\xe2\x80\x8bzw\xe2\x80\x8b", "\xe2\x80\x8bzw\xe2\x80\x8b"},  // U+200B is not White_Space
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(UnicodeTextTest, Utf8ValidationRefusesMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
  for (const char* bad :
       {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(UnicodeTextTest, Utf16ConversionCountsSurrogatePairsAndRefusesLoneOnes) {
  EXPECT_EQ(utf16_length("a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"), 5u);
  auto units = utf8_to_utf16("a\xf0\x9f\x98\x80");
  ASSERT_TRUE(units.has_value());
  EXPECT_EQ(*units, (std::u16string{u'a', 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_to_utf8(*units), std::optional<std::string>("a\xf0\x9f\x98\x80"));
  EXPECT_FALSE(utf16_to_utf8(std::u16string{0xD83D}).has_value());
  EXPECT_FALSE(utf16_to_utf8(std::u16string{0xDE00, u'a'}).has_value());
  EXPECT_FALSE(utf8_to_utf16("\xff").has_value());
}

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

TEST(UnicodeTextTest, LossyDecodingReplacesEachMaximalIllFormedPartOnce) {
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

// Every scalar value, encoded by utf16_to_utf8, reads back through the
// validator and the UTF-16 conversion; and over the bytes that matter at
// sequence boundaries, the validator and the lossy decoder agree on which
// strings are well formed.
TEST(UnicodeTextTest, ValidationDecodingAndEncodingAgree) {
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u16string units;
    if (cp < 0x10000) {
      units.push_back(static_cast<char16_t>(cp));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    const std::string utf8 = utf16_to_utf8(units).value();
    ASSERT_TRUE(is_valid_utf8(utf8)) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(utf8_to_utf16(utf8), units) << std::hex << static_cast<std::uint32_t>(cp);
  }
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  for (unsigned char a : edges)
    for (unsigned char b : edges)
      for (unsigned char c : edges)
        for (unsigned char d : edges) {
          const std::string bytes{char(a), char(b), char(c), char(d)};
          ASSERT_EQ(is_valid_utf8(bytes), utf8_lossy(bytes) == bytes) << bytes;
        }
}

}  // namespace
}  // namespace quarnel
