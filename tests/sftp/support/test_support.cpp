/*
 * Gives tests real SFTP servers as child processes, and files whose content can be rebuilt and
 * compared. Opening a session makes two pipes, forks a server onto them, records its pid and
 * starts a client over the parent's ends. The pid list is shared between the coroutine that opens
 * sessions and the thread that counts or reaps them, so a mutex guards it. The file helpers work
 * on whole files, apart from the pattern writer and the digest, which go block by block to keep
 * large files out of memory.
 */
#include "test_support.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/this_coro.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "stream_transport.h"

namespace quarnel::sftp::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and the same
  // string then holds the real path.
  std::string tmpl = (fs::temp_directory_path() / "quarnel-sftp-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

SftpServerProcesses::SftpServerProcesses(fs::path home) : home_(std::move(home)) {}

SftpServerProcesses::~SftpServerProcesses() {
  std::lock_guard lock(mu_);
  for (int pid : pids_) {
    // A server whose input has ended exits by itself; give it a moment.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A server still running after 200 polls of 10 ms, about two seconds, is killed. The wait
    // after the kill collects its exit status so that no zombie remains.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

int SftpServerProcesses::running() {
  std::lock_guard lock(mu_);
  int n = 0;
  // The reference matters: a server found to have exited is marked -1 in the list itself, so later
  // counts pass over it.
  for (int& pid : pids_) {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
    if (pid > 0) ++n;
  }
  return n;
}

asio::awaitable<AppResult<SftpSession>> SftpServerProcesses::open(SftpClientOptions options) {
  int to_server[2], from_server[2];
  // Close-on-exec keeps the pipe ends out of other servers. A copy of the write end held by
  // another child would keep this server's input open after the client closed it. dup2 clears the
  // flag on the child's descriptors 0 and 1.
  if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) {
    co_return fail(AppError::io("pipe failed"));
  }
  // Everything the child needs is made before fork: only async-signal-safe
  // calls run between fork and exec.
  std::string home_env = "HOME=" + home_.string();
  // This is the server's whole environment; nothing is inherited from the test process.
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
    // The pid is recorded before the client starts, so a server whose handshake fails is still
    // reaped.
    std::lock_guard lock(mu_);
    pids_.push_back(pid);
  }
  // The transport is tied to the executor of the awaiting coroutine. It reads from the server's
  // output pipe and writes to its input pipe.
  auto ex = co_await asio::this_coro::executor;
  auto transport = std::make_shared<StreamTransport>(ex, from_server[0], to_server[1]);
  auto client = co_await SftpClient::start(transport, options);
  if (!client) co_return fail(std::move(client).error());
  co_return SftpSession(std::move(*client));
}

std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  // A xorshift generator would stay at zero for ever. The 32-bit seed cannot clear the upper half
  // of this constant, so the state starts and stays nonzero.
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

void write_pattern_file(const fs::path& p, std::uint64_t size, std::uint32_t seed) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  const std::size_t block = 1 << 20;
  std::uint32_t round = 0;
  while (size > 0) {
    // Each block has its own seed, so repeated blocks do not hide misplaced ones: seed 7 gives
    // 55433, 55434 and so on. A full block is made even for the last piece and then cut to the n
    // bytes still needed.
    auto bytes = pattern_bytes(block, seed * 7919u + round++);
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, block));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string file_sha256(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually falls short and sets the fail bit, yet gcount() still tells how many
    // bytes arrived. Those must be hashed before the loop ends.
    if (f.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(f.gcount()));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

}  // namespace quarnel::sftp::testing
