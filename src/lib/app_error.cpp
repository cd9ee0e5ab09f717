/*
 * Builds the display text of an error by joining a prefix chosen from its kind with its stored
 * detail. error_to_string takes the error over and goes through the same formatting, and io_errno
 * prepares the detail for errno values.
 */
#include "lib/app_error.h"

#include <cstring>

namespace quarnel {

AppError AppError::io_errno(int err) {
  char buf[256] = {};
#ifdef _WIN32
  strerror_s(buf, sizeof buf, err);
  const char* msg = buf;
#else
  // The GNU strerror_r returns the message, which may not be in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
#endif
  // The message is copied into a string here, before buf goes out of scope. Error 2 on Linux gives
  // "No such file or directory (os error 2)".
  return {AppErrorKind::Io, std::string(msg) + " (os error " + std::to_string(err) + ")"};
}

std::string_view app_error_prefix(AppErrorKind kind) {
  switch (kind) {
    case AppErrorKind::Config:
      return "config error: ";
    case AppErrorKind::Ssh:
      return "ssh error: ";
    case AppErrorKind::Ai:
      return "ai error: ";
    case AppErrorKind::CredentialStore:
      return "keyring error: ";
    case AppErrorKind::SshProtocol:
      return "libssh error: ";
    case AppErrorKind::Sftp:
      return "sftp error: ";
    case AppErrorKind::Io:
      return "io error: ";
    case AppErrorKind::Http:
      return "http error: ";
    case AppErrorKind::Json:
      return "json error: ";
  }
  return "error: ";
}

std::string format_app_error(const AppError& error) {
  std::string out(app_error_prefix(error.kind()));
  out += error.detail();
  return out;
}

std::string error_to_string(AppError&& error) {
  AppError owned = std::move(error);
  return format_app_error(owned);
}

}  // namespace quarnel
