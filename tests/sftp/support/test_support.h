// Helpers of the SFTP tests: running a coroutine on a strand of the runtime
// (as the commands do) with a bound, temporary folders, the OpenSSH SFTP
// server as a child process over pipes, and file content helpers.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/runtime.h"
#include "sftp/sftp_client.h"

namespace quarnel::sftp::testing {

namespace fs = std::filesystem;

// Runs body on a fresh strand of the runtime and waits (bounded) for it.
template <class T>
T run_on_strand(std::function<asio::awaitable<T>()> body,
                std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto strand = asio::make_strand(Runtime::get().executor());
  auto future = asio::co_spawn(
      strand,
      [body = std::move(body)]() -> asio::awaitable<std::optional<T>> {
        co_return co_await body();
      },
      asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) {
    throw std::runtime_error("the coroutine did not finish in time");
  }
  return *future.get();
}

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Starts /usr/lib/openssh/sftp-server with its working folder and HOME in a
// folder of the test; each open() is a new server process, as each command
// has a new channel. Processes are reaped when the fixture goes.
class SftpServerProcesses {
 public:
  explicit SftpServerProcesses(fs::path home);
  ~SftpServerProcesses();

  // Must be awaited on the strand that will use the client.
  asio::awaitable<AppResult<SftpSession>> open(SftpClientOptions options = {});
  // How many server processes are still running.
  int running();

 private:
  fs::path home_;
  std::mutex mu_;
  std::vector<int> pids_;
};

// Deterministic pseudo-random content.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed);
void write_file(const fs::path& p, const std::string& content);
void write_pattern_file(const fs::path& p, std::uint64_t size, std::uint32_t seed);
std::string read_file(const fs::path& p);
// SHA-256 of a file, as hex.
std::string file_sha256(const fs::path& p);

}  // namespace quarnel::sftp::testing
