// The SFTP client's error and its display texts. Command bodies wrap the
// text in an AppError ("sftp error: ..." or, during a copy, "io error: ...").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::sftp {

class SftpError {
 public:
  enum class Kind {
    Status,            // the server answered with an error status
    Io,                // the stream under the client failed
    Timeout,           // no answer within the request limit
    Limit,             // a limit the server announced would be exceeded
    UnexpectedPacket,  // an answer of the wrong packet type
    Other,             // any other misbehaviour of the server
  };

  static SftpError status(std::uint32_t code, std::string message) {
    return SftpError(Kind::Status, code, std::move(message));
  }
  static SftpError io(std::string text) { return SftpError(Kind::Io, 0, std::move(text)); }
  static SftpError timeout() { return SftpError(Kind::Timeout, 0, {}); }
  static SftpError limit(std::string detail) {
    return SftpError(Kind::Limit, 0, std::move(detail));
  }
  static SftpError unexpected_packet() { return SftpError(Kind::UnexpectedPacket, 0, {}); }
  static SftpError other(std::string detail) {
    return SftpError(Kind::Other, 0, std::move(detail));
  }

  Kind kind() const { return kind_; }
  std::uint32_t status_code() const { return code_; }
  const std::string& detail() const { return detail_; }

  // The text the page sees after the kind's prefix.
  std::string text() const;

 private:
  SftpError(Kind kind, std::uint32_t code, std::string detail)
      : kind_(kind), code_(code), detail_(std::move(detail)) {}

  Kind kind_;
  std::uint32_t code_;
  std::string detail_;
};

// "Ok", "Eof", "No such file", ... for the nine status codes of version 3.
std::string sftp_status_name(std::uint32_t code);

}  // namespace quarnel::sftp
