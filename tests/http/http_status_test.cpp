/*
 * Checks the text shown for a status and the test for success over one table, with codes at the
 * edges of the ranges and codes that have no standard phrase.
 */
#include "http/http_status.h"

#include <gtest/gtest.h>

namespace quarnel::http {
namespace {

TEST(HttpStatus, TextIsTheNumberAndTheStandardPhrase) {
  struct Case {
    int status;
    const char* text;
    bool success;
  };
  // The range alone decides success: 299 has no phrase but succeeds, while 199 and 300 lie just
  // outside.
  const Case cases[] = {
      {100, "100 Continue", false},
      {199, "199 <unknown status code>", false},
      {200, "200 OK", true},
      {204, "204 No Content", true},
      {299, "299 <unknown status code>", true},
      {300, "300 Multiple Choices", false},
      {304, "304 Not Modified", false},
      {401, "401 Unauthorized", false},
      {418, "418 I'm a teapot", false},
      {429, "429 Too Many Requests", false},
      {511, "511 Network Authentication Required", false},
      {599, "599 <unknown status code>", false},
      {999, "999 <unknown status code>", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_text(c.status), c.text) << c.status;
    EXPECT_EQ(is_success(c.status), c.success) << c.status;
  }
}

}  // namespace
}  // namespace quarnel::http
