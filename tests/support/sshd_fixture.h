// Test support: a private OpenSSH server on 127.0.0.1, its test user and
// keys, and a loopback TCP proxy the test controls. Tests run as root.
//
//   SshdServer server;             // own host keys, a free port
//   server.port(); server.user().password; server.keys().ed25519_path;
//
// The test user ("quarnel-test") is created once (useradd -m) with a random
// password; its authorized_keys holds the two test keys: an ed25519 key with
// a pass phrase (OpenSSH format) and an RSA key (PEM, no pass phrase). The
// password and keys are made once per machine and kept in a root-only folder
// (/var/lib/quarnel-test-sshd), so test processes running in parallel agree.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quarnel::test {

struct TestUser {
  std::string name;
  std::string password;
  std::filesystem::path home;
};

struct TestKeys {
  std::filesystem::path ed25519_path;  // protected by ed25519_passphrase
  std::string ed25519_passphrase;
  std::filesystem::path rsa_path;  // PEM, no pass phrase
};

// The process-wide test user and keys (made on first use).
const TestUser& test_user();
const TestKeys& test_keys();

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t free_port();

class SshdServer {
 public:
  struct Options {
    std::uint16_t port = 0;                 // 0: pick a free one
    std::vector<std::string> extra_config;  // more sshd_config lines (they come first)
    std::string log_level = "DEBUG2";
  };

  SshdServer();
  explicit SshdServer(Options options);
  ~SshdServer();  // stops the server
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  std::uint16_t port() const { return port_; }
  const TestUser& user() const { return test_user(); }
  const TestKeys& keys() const { return test_keys(); }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // The server's public host key line of a type ("ed25519", "rsa", "ecdsa").
  std::string host_key_line(const std::string& type) const;
  std::string log() const;  // everything the server logged so far
  void stop();

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

// A TCP listener that completes connections and never sends a byte.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Forwards connections on 127.0.0.1:port() to 127.0.0.1:target.
//   cut():    closes every forwarded connection at once (both sides see the
//             end of the stream)
//   stall():  stops forwarding in both directions; connections stay open
//   resume(): forwards again
// With a pace it carries each direction at most at its byte rate, through
// small socket buffers so that the kernel does not absorb the pacing: a
// slow link on loopback.
class LoopbackProxy {
 public:
  using Clock = std::chrono::steady_clock;
  // Bytes per second in each direction; 0 carries as fast as it can.
  struct Pace {
    std::uint64_t to_client = 0;
    std::uint64_t to_server = 0;
  };

  explicit LoopbackProxy(std::uint16_t target);
  LoopbackProxy(std::uint16_t target, Pace pace);
  ~LoopbackProxy();
  std::uint16_t port() const { return port_; }
  void cut();
  void stall();
  void resume();
  std::uint64_t bytes_to_server() const { return to_server_.load(); }
  std::uint64_t bytes_to_client() const { return to_client_.load(); }
  std::uint64_t connections() const { return accepted_.load(); }
  // When the last byte was carried, in either direction.
  Clock::time_point last_carried() const;

 private:
  struct Pair;
  void run();
  void wake();
  bool carry(Pair& pair, int dir, std::vector<char>& buf);
  std::uint16_t target_;
  Pace pace_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> cut_requested_{false};
  std::atomic<std::uint64_t> to_server_{0};
  std::atomic<std::uint64_t> to_client_{0};
  std::atomic<std::uint64_t> accepted_{0};
  std::atomic<Clock::rep> last_carried_{0};
  std::thread thread_;
};

}  // namespace quarnel::test
