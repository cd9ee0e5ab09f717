// The OpenSSH SFTP server (/usr/lib/openssh/sftp-server) as a child process
// over pipes, for tests of the SFTP client against the real server without
// an SSH connection.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <mutex>
#include <vector>

#include "sftp/sftp_client.h"

namespace quarnel::test {

// Starts the server with its working folder and HOME in a folder of the
// test; each open() is a new server process, as each command has a new
// channel. Processes are reaped when the fixture goes.
class SftpServerProcesses {
 public:
  explicit SftpServerProcesses(std::filesystem::path home);
  ~SftpServerProcesses();

  // Must be awaited on the strand that will use the client.
  asio::awaitable<AppResult<sftp::SftpSession>> open(sftp::SftpClientOptions options = {});
  // How many server processes are still running.
  int running();

 private:
  std::filesystem::path home_;
  std::mutex mu_;
  std::vector<int> pids_;
};

}  // namespace quarnel::test
