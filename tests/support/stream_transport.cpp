/*
 * Carries bytes over one or two descriptors and turns asio's error codes into Result values, so a
 * failed read or write reaches the caller as text instead of an exception. Reads use in_; writes
 * use out_ when there is one, and otherwise in_.
 */
#include "support/stream_transport.h"

#include <sys/socket.h>

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace quarnel::test {

StreamTransport::StreamTransport(asio::any_io_executor ex, int in_fd, int out_fd) : in_(ex, in_fd) {
  if (out_fd >= 0) out_.emplace(ex, out_fd);
}

asio::awaitable<Result<std::size_t, std::string>> StreamTransport::read_some(
    std::span<std::uint8_t> buf) {
  asio::error_code ec;
  std::size_t n = co_await in_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                               asio::redirect_error(asio::use_awaitable, ec));
  // The peer's end of stream is an answer of zero bytes, not a failure.
  if (ec == asio::error::eof) co_return std::size_t{0};
  if (ec) co_return fail(ec.message());
  co_return n;
}

asio::awaitable<Result<Unit, std::string>> StreamTransport::write_all(
    std::span<const std::uint8_t> data) {
  asio::error_code ec;
  auto& out = out_ ? *out_ : in_;
  co_await asio::async_write(out, asio::buffer(data.data(), data.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(ec.message());
  co_return Unit{};
}

asio::awaitable<void> StreamTransport::close() {
  asio::error_code ec;
  // Ends the output first: by closing out_, or by shutting down the write side of a single socket.
  if (out_) {
    out_->close(ec);
  } else if (in_.is_open()) {
    ::shutdown(in_.native_handle(), SHUT_WR);
  }
  in_.close(ec);
  co_return;
}

}  // namespace quarnel::test
