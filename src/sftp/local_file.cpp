#include "sftp/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <asio/post.hpp>
#include <cerrno>
#include <cstring>

#include "files/descriptor.h"
#include "lib/runtime.h"
#include "lib/unicode_text.h"
#include "sftp/gather.h"

namespace quarnel::sftp {

namespace {

std::string os_text(int err) { return AppError::io_errno(err).detail(); }

// A failed open: the operating system's error, or a path that names
// something other than a regular file (err 0).
struct OpenOutcome {
  int fd;
  int err;
};

constexpr const char* kNotRegular = "not a regular file";

// A directory keeps the system's own error; other kinds are refused.
OpenOutcome refusal_of(const struct stat& st) { return {-1, S_ISDIR(st.st_mode) ? EISDIR : 0}; }

// Only regular files are copied: a FIFO or a device would hold the pool
// thread for ever (an open or a read that never returns) or never end. The
// path is looked at first, so nothing else is opened; the open itself does
// not block (a FIFO swapped in meanwhile) and what it gave is checked again.
OpenOutcome open_regular(const std::string& path, int flags) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refusal_of(st);
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (!fd) return {-1, errno};
  if (::fstat(fd.get(), &st) != 0) return {-1, errno};
  if (!S_ISREG(st.st_mode)) return refusal_of(st);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return {fd.release(), 0};
}

AppError open_error(const OpenOutcome& r) {
  return r.err != 0 ? AppError::io_errno(r.err) : AppError::io(kNotRegular);
}

}  // namespace

asio::awaitable<AppResult<LocalFile>> LocalFile::create(std::string path) {
  auto job = [path = std::move(path)] { return open_regular(path, O_WRONLY | O_CREAT | O_TRUNC); };
  auto r = co_await run_blocking(std::move(job));
  if (r.fd < 0) co_return fail(open_error(r));
  co_return LocalFile(r.fd);
}

asio::awaitable<AppResult<LocalFile>> LocalFile::open_read(std::string path) {
  auto job = [path = std::move(path)] { return open_regular(path, O_RDONLY); };
  auto r = co_await run_blocking(std::move(job));
  if (r.fd < 0) co_return fail(open_error(r));
  co_return LocalFile(r.fd);
}

LocalFile::LocalFile(LocalFile&& other) noexcept
    : fd_(other.fd_), buf_(std::move(other.buf_)), pos_(other.pos_), eof_(other.eof_) {
  other.fd_ = -1;
}

LocalFile::~LocalFile() {
  if (fd_ >= 0) asio::post(Runtime::get().blocking_pool(), [fd = fd_] { ::close(fd); });
}

asio::awaitable<Result<std::size_t, std::string>> LocalFile::read(std::span<std::uint8_t> out) {
  if (pos_ == buf_.size() && !eof_) {
    buf_.resize(kBufferSize);
    struct Got {
      ssize_t n;
      int err;
    };
    auto got = co_await run_blocking([fd = fd_, p = buf_.data()] {
      for (;;) {
        ssize_t n = ::read(fd, p, kBufferSize);
        if (n < 0 && errno == EINTR) continue;
        return Got{n, n < 0 ? errno : 0};
      }
    });
    if (got.n < 0) {
      buf_.clear();
      pos_ = 0;
      co_return fail(os_text(got.err));
    }
    buf_.resize(static_cast<std::size_t>(got.n));
    pos_ = 0;
    if (got.n == 0) eof_ = true;
  }
  const std::size_t n = std::min(out.size(), buf_.size() - pos_);
  std::memcpy(out.data(), buf_.data() + pos_, n);
  pos_ += n;
  co_return n;
}

asio::awaitable<Result<std::size_t, std::string>> LocalFile::write(
    std::span<const std::uint8_t> data) {
  if (buf_.capacity() < kBufferSize) buf_.reserve(kBufferSize);
  auto pass_on = [this] { return flush(); };
  co_return co_await gather<std::string>(buf_, kBufferSize, data, pass_on);
}

asio::awaitable<Result<Unit, std::string>> LocalFile::flush() {
  if (buf_.empty()) co_return Unit{};
  int err = co_await run_blocking(
      [fd = fd_, p = buf_.data(), n = buf_.size()] { return write_all(fd, p, n); });
  buf_.clear();
  if (err != 0) co_return fail(os_text(err));
  co_return Unit{};
}

asio::awaitable<Result<Unit, std::string>> LocalFile::close() {
  if (fd_ < 0) co_return Unit{};
  int fd = fd_;
  fd_ = -1;
  int err = co_await run_blocking([fd] { return ::close(fd) == 0 ? 0 : errno; });
  if (err != 0) co_return fail(os_text(err));
  co_return Unit{};
}

// ---- names ----

std::optional<std::string> local_file_name(std::string_view path, bool windows_syntax) {
  auto is_sep = [&](char c) { return c == '/' || (windows_syntax && c == '\\'); };
  if (windows_syntax && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);  // the drive is never the name
  }
  // The last component, skipping trailing separators and "." components.
  std::size_t end = path.size();
  for (;;) {
    while (end > 0 && is_sep(path[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !is_sep(path[begin - 1])) --begin;
    std::string_view last = path.substr(begin, end - begin);
    if (last.empty() || last == "..") return std::nullopt;
    if (last == ".") {
      end = begin;
      continue;
    }
    if (!is_valid_utf8(last)) return std::nullopt;
    return std::string(last);
  }
}

std::optional<std::string> local_file_name(std::string_view path) {
#ifdef _WIN32
  return local_file_name(path, true);
#else
  return local_file_name(path, false);
#endif
}

}  // namespace quarnel::sftp
