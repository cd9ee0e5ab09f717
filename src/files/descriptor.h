// What the code on plain files shares around read(2) and write(2): a holder
// that closes its descriptor, writing all of a buffer and reading to the end
// of a file, each calling again where a signal interrupted the call.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace quarnel {

// Owns a descriptor (or none, -1) and closes it when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { (void)close_now(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now: 0, or the error close itself gives (on some file systems
  // the last write error only shows up here). Nothing to close is 0.
  int close_now();

 private:
  int fd_ = -1;
};

// Writes every byte of the buffer: 0, or the errno of the write that failed.
int write_all(int fd, const void* data, std::size_t size);

// Appends what is left of the file up to its end to `out`: 0, or the errno
// of the read that failed (what was read before it stays appended).
int read_to_end(int fd, std::string& out);

}  // namespace quarnel
