/*
 * Pins the text that users and callers see for each kind of application error, made as a prefix, a
 * colon and the detail. Both ways of getting the text, format_app_error and error_to_string, must
 * agree.
 */
#include "lib/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quarnel {
namespace {

TEST(AppErrorTest, DisplayTextIsKindPrefixThenDetail) {
  struct Case {
    AppError error;
    const char* text;
  };
  // The prefix is not always the factory's name: credential_store gives "keyring" and ssh_protocol
  // gives "libssh".
  const Case cases[] = {
      {AppError::config("name and host are required"), "config error: name and host are required"},
      {AppError::ssh("session not found"), "ssh error: session not found"},
      {AppError::ai("AI API key is not set"), "ai error: AI API key is not set"},
      {AppError::credential_store("x"), "keyring error: x"},
      {AppError::ssh_protocol("x"), "libssh error: x"},
      {AppError::sftp("Timeout"), "sftp error: Timeout"},
      {AppError::io("x"), "io error: x"},
      {AppError::http("x"), "http error: x"},
      {AppError::json("x"), "json error: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_app_error(c.error), c.text);
    // The cases are const, so a copy is made to be moved from.
    AppError copy = c.error;
    EXPECT_EQ(error_to_string(std::move(copy)), c.text);
  }
}

TEST(AppErrorTest, IoErrnoCarriesTheSystemMessage) {
  EXPECT_EQ(format_app_error(AppError::io_errno(ENOENT)),
            "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quarnel
