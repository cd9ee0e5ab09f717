/*
 * Reports failures of close, read and write as returned errno values, with 0 for success, and
 * carries on after short transfers.
 */
#include "files/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace quarnel {

int UniqueFd::close_now() {
  if (fd_ < 0) return 0;
  // release() empties the holder before the close, so the destructor cannot close the same number
  // again, even when close fails.
  int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

int write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int read_to_end(int fd, std::string& out) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace quarnel
