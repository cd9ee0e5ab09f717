// AppError: the one error of every command body. Its kind decides the prefix
// of the text the page receives ("<kind> error: <detail>"); the detail is a
// fixed message for the three message kinds and the wrapped library's own
// description for the six wrapping kinds.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace quarnel {

enum class AppErrorKind {
  Config,
  Ssh,
  Ai,
  CredentialStore,
  SshProtocol,
  Sftp,
  Io,
  Http,
  Json,
};

class AppError {
 public:
  AppError(AppErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static AppError config(std::string m) { return {AppErrorKind::Config, std::move(m)}; }
  static AppError ssh(std::string m) { return {AppErrorKind::Ssh, std::move(m)}; }
  static AppError ai(std::string m) { return {AppErrorKind::Ai, std::move(m)}; }
  static AppError credential_store(std::string m) {
    return {AppErrorKind::CredentialStore, std::move(m)};
  }
  static AppError ssh_protocol(std::string m) { return {AppErrorKind::SshProtocol, std::move(m)}; }
  static AppError sftp(std::string m) { return {AppErrorKind::Sftp, std::move(m)}; }
  static AppError io(std::string m) { return {AppErrorKind::Io, std::move(m)}; }
  // An input/output error from an errno value: the operating system's message.
  static AppError io_errno(int err);
  static AppError http(std::string m) { return {AppErrorKind::Http, std::move(m)}; }
  static AppError json(std::string m) { return {AppErrorKind::Json, std::move(m)}; }

  AppErrorKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  AppErrorKind kind_;
  std::string detail_;
};

// The prefix of a kind's display text, without the detail ("config error: ").
std::string_view app_error_prefix(AppErrorKind kind);

// The display text of an error: its kind's prefix followed by the detail.
std::string format_app_error(const AppError& error);

// Renders the error's display text and consumes the error; command bodies
// call this just before answering.
std::string error_to_string(AppError&& error);

template <class T>
using AppResult = Result<T, AppError>;

}  // namespace quarnel
