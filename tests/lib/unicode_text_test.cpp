#include "lib/unicode_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quarnel
