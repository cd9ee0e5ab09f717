/*
 * Forks one sftp-server per open() call, with pipes as its standard input and output, and builds
 * an SFTP session on the parent's ends of those pipes. The pids are kept under a mutex, so open()
 * and running() can be called from different threads. An exited child remains a zombie until
 * running() or the destructor waits for it.
 */
#include "support/sftp_server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/this_coro.hpp>
#include <chrono>
#include <thread>

#include "support/stream_transport.h"

namespace quarnel::test {

namespace fs = std::filesystem;

SftpServerProcesses::SftpServerProcesses(fs::path home) : home_(std::move(home)) {}

SftpServerProcesses::~SftpServerProcesses() {
  std::lock_guard lock(mu_);
  for (int pid : pids_) {
    // A server whose input has ended exits by itself; give it a moment.
    for (int i = 0; i < 200; ++i) {
      // 200 polls 10 ms apart give each server about two seconds before SIGKILL.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

int SftpServerProcesses::running() {
  std::lock_guard lock(mu_);
  int n = 0;
  for (int& pid : pids_) {
    // With WNOHANG, waitpid gives 0 while the child lives. Storing -1 in the list keeps a reaped
    // pid from being counted or waited for by the next call.
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
    if (pid > 0) ++n;
  }
  return n;
}

asio::awaitable<AppResult<sftp::SftpSession>> SftpServerProcesses::open(
    sftp::SftpClientOptions options) {
  int to_server[2], from_server[2];
  // Close-on-exec matters for the write ends: a server that inherited another server's input pipe
  // would keep that one from ever seeing its end.
  if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) {
    co_return fail(AppError::io("pipe failed"));
  }
  // Everything the child needs is made before fork: only async-signal-safe
  // calls run between fork and exec.
  std::string home_env = "HOME=" + home_.string();
  char* envp[] = {home_env.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  char* argv[] = {const_cast<char*>("sftp-server"), nullptr};
  const char* dir = home_.c_str();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_server[0], 0);
    ::dup2(from_server[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    if (::chdir(dir) != 0) ::_exit(126);
    ::execve("/usr/lib/openssh/sftp-server", argv, envp);
    ::_exit(127);
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  {
    std::lock_guard lock(mu_);
    pids_.push_back(pid);
  }
  auto ex = co_await asio::this_coro::executor;
  auto transport = std::make_shared<StreamTransport>(ex, from_server[0], to_server[1]);
  auto client = co_await sftp::SftpClient::start(transport, options);
  if (!client) co_return fail(std::move(client).error());
  co_return sftp::SftpSession(std::move(*client));
}

}  // namespace quarnel::test
