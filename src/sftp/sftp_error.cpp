/*
 * Builds an error's display text from its kind, going through the status name table only when the
 * server itself answered with a status.
 */
#include "sftp/sftp_error.h"

namespace quarnel::sftp {

std::string sftp_status_name(std::uint32_t code) {
  static constexpr std::string_view kNames[] = {
      "Ok",          "Eof",           "No such file",    "Permission denied",     "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported",
  };
  // The code is the index, so the order of kNames matters: 2 gives "No such file", while 9 is past
  // the end and gives "Unknown status 9".
  if (code < std::size(kNames)) return std::string(kNames[code]);
  return "Unknown status " + std::to_string(code);
}

std::string SftpError::text() const {
  switch (kind_) {
    case Kind::Status:
      return sftp_status_name(code_) + ": " + detail_;
    case Kind::Io:
      return "I/O: " + detail_;
    case Kind::Timeout:
      return "Timeout";
    case Kind::Limit:
      return "Limit exceeded: " + detail_;
    case Kind::UnexpectedPacket:
      return "Unexpected packet";
    case Kind::Other:
      return detail_;
  }
  return detail_;
}

}  // namespace quarnel::sftp
