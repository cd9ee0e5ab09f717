/*
 * Prepares the shared account and key files once per process, under a file lock that other test
 * processes also take, and builds an sshd child with its own host keys and configuration on top of
 * them. The server's constructor returns only once its port accepts a connection, so callers can
 * connect straight away. The proxy leaves its forwarded connections to one thread that loops
 * around poll; cut(), stall() and resume() merely set atomic flags and write to a pipe that wakes
 * it.
 */
#include "support/sshd_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/files.h"

namespace quarnel::test {

namespace fs = std::filesystem;

namespace {

std::string random_text(std::size_t n) {
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string out;
  // The -1 leaves out the string's terminating NUL. The alphabet omits l, I, O, 0 and 1, which are
  // easily confused, and has no character the shell treats specially.
  for (std::size_t i = 0; i < n; ++i) out.push_back(kAlphabet[rd() % (sizeof kAlphabet - 1)]);
  return out;
}

void must(int status, const std::string& what) {
  if (status != 0) throw std::runtime_error(what + " failed with status " + std::to_string(status));
}

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Binds with port 0, so the kernel picks an unused port, and getsockname then reads back which
// one. The caller owns the returned descriptor.
int listen_loopback(std::uint16_t* port_out, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port_out = ntohs(a.sin_port);
  return fd;
}

}  // namespace

std::uint16_t free_port() {
  std::uint16_t port = 0;
  int fd = listen_loopback(&port, 1);
  ::close(fd);
  return port;
}

namespace {

// The user, its password and the keys are shared by every test process on
// the machine (ctest runs them in parallel): made once, kept in a root-only
// folder, and set up under a lock so that no process undoes another's setup.
const fs::path kStateDir = "/var/lib/quarnel-test-sshd";

// An existing file wins and n is then ignored, which is how later processes get the same password.
// Call it with the state lock held, or two processes could each make their own value.
std::string read_or_make(const fs::path& file, std::size_t n) {
  if (fs::exists(file)) return read_file(file);
  std::string value = random_text(n);
  std::ofstream(file) << value;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  return value;
}

struct Shared {
  TestUser user;
  TestKeys keys;
};

const Shared& shared_setup() {
  // The static initializer runs once per process, even with several threads; the flock inside it
  // orders the processes among themselves.
  static const Shared shared = [] {
    Shared sh;
    fs::create_directories(kStateDir);
    fs::permissions(kStateDir, fs::perms::owner_all);
    int lock = ::open((kStateDir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock test state");

    TestUser& u = sh.user;
    u.name = "quarnel-test";
    u.password = read_or_make(kStateDir / "password", 20);
    // A nonzero status from id means that the account does not exist yet. The steps after this run
    // in each process and lead to the same result every time.
    if (run_command("id -u " + u.name) != 0) {
      must(run_command("useradd -m -s /bin/bash " + u.name), "useradd");
    }
    must(run_command("usermod -s /bin/bash " + u.name), "usermod");
    must(run_command("echo " + quote(u.name + ":" + u.password) + " | chpasswd"), "chpasswd");
    std::string home;
    run_command("getent passwd " + u.name + " | cut -d: -f6", &home);
    while (!home.empty() && (home.back() == '\n' || home.back() == '\r')) home.pop_back();
    u.home = home;
    // A quiet, predictable shell: a fixed prompt, no login messages.
    std::ofstream(u.home / ".bashrc") << "PS1='$ '\nunset PROMPT_COMMAND\n";
    std::ofstream(u.home / ".hushlogin") << "";

    TestKeys& k = sh.keys;
    k.ed25519_path = kStateDir / "id_ed25519";
    k.ed25519_passphrase = read_or_make(kStateDir / "id_ed25519.passphrase", 16);
    k.rsa_path = kStateDir / "id_rsa";
    // The public file is the mark of a finished pair. A private file left without it is removed
    // first, because ssh-keygen asks before it overwrites a file.
    if (!fs::exists(k.ed25519_path.string() + ".pub")) {
      fs::remove(k.ed25519_path);
      must(run_command("ssh-keygen -q -t ed25519 -N " + quote(k.ed25519_passphrase) + " -f " +
                       k.ed25519_path.string() + " -C quarnel-test-ed25519"),
           "ssh-keygen ed25519");
    }
    if (!fs::exists(k.rsa_path.string() + ".pub")) {
      fs::remove(k.rsa_path);
      must(run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + k.rsa_path.string() +
                       " -C quarnel-test-rsa"),
           "ssh-keygen rsa");
    }
    fs::path ssh_dir = u.home / ".ssh";
    fs::create_directories(ssh_dir);
    // Written beside the real file and renamed over it, so a server of another test process reads
    // either the old list or the new one, never half of it.
    std::ofstream(ssh_dir / "authorized_keys.tmp")
        << read_file(k.ed25519_path.string() + ".pub") << read_file(k.rsa_path.string() + ".pub");
    fs::rename(ssh_dir / "authorized_keys.tmp", ssh_dir / "authorized_keys");
    // With its default StrictModes, sshd ignores an authorized_keys file that has the wrong owner
    // or that others can write to. The colon after the name selects the user's login group.
    must(run_command("chown -R " + u.name + ": " + quote(ssh_dir.string()) + " && chmod 700 " +
                     quote(ssh_dir.string()) + " && chmod 600 " +
                     quote((ssh_dir / "authorized_keys").string())),
         "authorized_keys");
    ::close(lock);
    return sh;
  }();
  return shared;
}

}  // namespace

const TestUser& test_user() { return shared_setup().user; }
const TestKeys& test_keys() { return shared_setup().keys; }

SshdServer::SshdServer() : SshdServer(Options{}) {}

SshdServer::SshdServer(Options options) : dir_("quarnel-sshd") {
  (void)test_keys();
  port_ = options.port != 0 ? options.port : free_port();
  fs::create_directories("/run/sshd");
  const fs::path d = dir_.path();
  for (const char* type : {"ed25519", "rsa", "ecdsa"}) {
    must(run_command(std::string("ssh-keygen -q -t ") + type + " -N '' -f " +
                     (d / (std::string("host_") + type)).string()),
         "ssh-keygen host key");
  }
  std::ofstream cfg(d / "sshd_config");
  // For most keywords sshd keeps the first value it reads, so the caller's lines must precede the
  // defaults: an extra "MaxSessions 1" wins over the 100 below.
  for (const auto& line : options.extra_config) cfg << line << "\n";
  cfg << "Port " << port_ << "\n"
      << "ListenAddress 127.0.0.1\n"
      << "HostKey " << (d / "host_ed25519").string() << "\n"
      << "HostKey " << (d / "host_ecdsa").string() << "\n"
      << "HostKey " << (d / "host_rsa").string() << "\n"
      << "PidFile " << (d / "sshd.pid").string() << "\n"
      << "PasswordAuthentication yes\n"
      << "PubkeyAuthentication yes\n"
      << "KbdInteractiveAuthentication no\n"
      << "UsePAM yes\n"
      << "PermitRootLogin no\n"
      << "AllowUsers " << test_user().name << "\n"
      << "MaxStartups 200\n"
      << "MaxSessions 100\n"
      << "MaxAuthTries 20\n"
      << "PrintMotd no\n"
      << "PrintLastLog no\n"
      << "LogLevel " << options.log_level << "\n"
      << "Subsystem sftp internal-sftp\n";
  // Closing flushes the stream; sshd reads the file in the next step.
  cfg.close();
  std::string out;
  // The check run reports a bad configuration at once with sshd's own message, instead of as a
  // timeout in the loop below.
  if (run_command("/usr/sbin/sshd -t -f " + (d / "sshd_config").string(), &out) != 0) {
    throw std::runtime_error("sshd -t: " + out);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    std::string cfg_path = (d / "sshd_config").string();
    std::string log_path = (d / "sshd.log").string();
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", cfg_path.c_str(), "-E",
            log_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // With -D sshd stays in the foreground, so this pid is the listener itself and stop() can signal
  // and reap it.
  pid_ = pid;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!port_accepts(port_)) {
    if (std::chrono::steady_clock::now() > until) {
      // The destructor does not run for an object whose constructor throws, so the child has to be
      // stopped here.
      stop();
      throw std::runtime_error("sshd did not start: " + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

SshdServer::~SshdServer() { stop(); }

void SshdServer::stop() {
  // Makes a second call harmless, as when a test stops the server and the destructor follows.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Sessions forked by the listener end when their connections end; their
  // ports do not hold the listening port.
}

std::string SshdServer::host_key_line(const std::string& type) const {
  return read_file(dir_.path() / ("host_" + type + ".pub"));
}

std::string SshdServer::log() const { return read_file(dir_.path() / "sshd.log"); }

// The kernel completes handshakes for connections in the backlog, so clients connect although
// accept is never called.
SilentListener::SilentListener() { fd_ = listen_loopback(&port_, 16); }

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Small enough that a paced direction is not hidden by what the kernel
// buffers (it doubles the value).
constexpr int kPacedSocketBuffer = 16 * 1024;

void small_buffers(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kPacedSocketBuffer, sizeof kPacedSocketBuffer);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kPacedSocketBuffer, sizeof kPacedSocketBuffer);
}

}  // namespace

// One forwarded connection; per direction (0: to the server, 1: to the
// client) the moment from which the pace lets it carry again.
struct LoopbackProxy::Pair {
  int client;
  int server;
  // Starts at the clock's epoch, which lies in the past, so a new connection may carry at once.
  std::array<Clock::time_point, 2> free_at{};
};

LoopbackProxy::LoopbackProxy(std::uint16_t target) : LoopbackProxy(target, Pace{}) {}

LoopbackProxy::LoopbackProxy(std::uint16_t target, Pace pace) : target_(target), pace_(pace) {
  listen_fd_ = listen_loopback(&port_, 16);
  // Accepted sockets take the listener's buffer sizes.
  if (pace_.to_client != 0 || pace_.to_server != 0) small_buffers(listen_fd_);
  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
  last_carried_ = Clock::now().time_since_epoch().count();
  // Started last, because run() uses the listener, the pipe and the pace without a lock.
  thread_ = std::thread([this] { run(); });
}

LoopbackProxy::~LoopbackProxy() {
  stop_ = true;
  wake();
  // The thread polls these descriptors until it ends, so they are closed only after the join.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

// The pipe does not block. If it is full the write fails, which loses nothing: unread bytes
// already make poll return.
void LoopbackProxy::wake() {
  char c = 1;
  (void)!::write(wake_pipe_[1], &c, 1);
}

void LoopbackProxy::cut() {
  // The flag is set before the wake, so the woken thread sees it. That thread does the closing,
  // and cut() does not wait for it.
  cut_requested_ = true;
  wake();
}

void LoopbackProxy::stall() {
  stalled_ = true;
  wake();
}

void LoopbackProxy::resume() {
  stalled_ = false;
  wake();
}

LoopbackProxy::Clock::time_point LoopbackProxy::last_carried() const {
  return Clock::time_point(Clock::duration(last_carried_.load()));
}

// Moves one read's worth from one side to the other; false when the side
// read from has ended. A paced direction reads at most a fiftieth of a
// second's worth and then waits until the pace has carried it.
bool LoopbackProxy::carry(Pair& pair, int dir, std::vector<char>& buf) {
  const std::uint64_t rate = dir == 0 ? pace_.to_server : pace_.to_client;
  std::size_t cap = buf.size();
  // At 100000 bytes per second a read takes at most 2000 bytes; at 10000 the share would be 200,
  // and the floor raises it to 512. Small reads spread the traffic evenly instead of in bursts.
  if (rate != 0) cap = std::clamp<std::size_t>(rate / 50, 512, buf.size());
  const int from = dir == 0 ? pair.client : pair.server;
  const int to = dir == 0 ? pair.server : pair.client;
  ssize_t n = ::read(from, buf.data(), cap);
  if (n <= 0) return false;
  ssize_t off = 0;
  // A write may take only part of the data, so the rest is offered again from off.
  while (off < n) {
    ssize_t w = ::write(to, buf.data() + off, static_cast<std::size_t>(n - off));
    if (w <= 0) break;
    off += w;
  }
  const auto now = Clock::now();
  (dir == 0 ? to_server_ : to_client_) += static_cast<std::uint64_t>(n);
  last_carried_ = now.time_since_epoch().count();
  if (rate != 0) {
    auto& free_at = pair.free_at[static_cast<std::size_t>(dir)];
    // Counting from now when free_at has passed means that idle time earns no credit for a later
    // burst. For example, 2000 bytes at 100000 bytes per second block this direction for 20 ms.
    free_at = std::max(free_at, now) +
              std::chrono::nanoseconds(static_cast<std::int64_t>(n) * 1'000'000'000 /
                                       static_cast<std::int64_t>(rate));
  }
  return true;
}

// The thread's loop: apply a cut, build the poll list afresh, wait, accept at most one connection,
// carry data, then drop the ended pairs. The pairs are local to this function, so they need no
// lock.
void LoopbackProxy::run() {
  std::vector<Pair> pairs;
  auto close_all = [&] {
    for (auto& p : pairs) {
      ::close(p.client);
      ::close(p.server);
    }
    pairs.clear();
  };
  std::vector<char> buf(65536);
  while (!stop_) {
    // exchange clears the request as it reads it, so one cut() closes connections once. This comes
    // before the poll list is built, so no closed descriptor gets into it.
    if (cut_requested_.exchange(false)) close_all();
    std::vector<pollfd> fds;
    // Fixed layout: the wake pipe at 0, the listener at 1, then two entries per pair, so pair i
    // has its client at 2 + 2i and its server at 3 + 2i.
    fds.push_back({wake_pipe_[0], POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    // Read once per round, so the events asked for and the forwarding below agree even if stall()
    // or resume() is called in between.
    const bool stalled = stalled_;
    const auto now = Clock::now();
    auto timeout = std::chrono::milliseconds(1000);
    for (auto& p : pairs) {
      for (int dir = 0; dir < 2; ++dir) {
        const auto free_at = p.free_at[static_cast<std::size_t>(dir)];
        const bool paced_out = free_at > now;
        if (paced_out && !stalled) {
          // Rounded up: with 0.3 ms left, rounding down would give a timeout of 0 and the loop
          // would spin until the pace allows a read.
          timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(free_at - now));
        }
        fds.push_back({dir == 0 ? p.client : p.server,
                       static_cast<short>(stalled || paced_out ? 0 : POLLIN), 0});
      }
    }
    // An interrupted poll leaves no usable results, so the round starts over and checks the flags
    // again.
    if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) < 0) continue;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      // Reads until the non-blocking pipe is empty; a byte left over would end the next poll at
      // once. Several wakes may merge into one, since the flags hold the state.
      while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
      }
    }
    // A pair accepted below has no poll entries in this round. With two pairs the list has six
    // entries, and a third pair would look for its own at index 6, past the end.
    const std::size_t polled = pairs.size();
    if (fds[1].revents & POLLIN) {
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        // Counted before the target is reached, so connections() includes clients that are closed
        // again because the target refused.
        ++accepted_;
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (pace_.to_client != 0 || pace_.to_server != 0) small_buffers(s);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(target_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          pairs.push_back({c, s});
        } else {
          ::close(c);
          ::close(s);
        }
      }
    }
    std::vector<std::size_t> dead;
    for (std::size_t i = 0; i < polled && !stalled; ++i) {
      for (int dir = 0; dir < 2; ++dir) {
        const pollfd& f = fds[2 + i * 2 + static_cast<std::size_t>(dir)];
        // poll reports a hangup or an error without being asked; the read in carry() then finds
        // the end of the stream.
        if ((f.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        if (!carry(pairs[i], dir, buf)) {
          dead.push_back(i);
          // Skips the pair's other direction, so that its index enters dead only once and its
          // descriptors are closed only once.
          break;
        }
      }
    }
    // Goes from the highest index down, because erase shifts later pairs forward. With dead
    // holding 0 and 2, erasing 0 first would move pair 2 to index 1.
    for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
      ::close(pairs[*it].client);
      ::close(pairs[*it].server);
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*it));
    }
  }
  close_all();
}

}  // namespace quarnel::test
