// Benchmark: our SSH session beside OpenSSH's own client, against a private
// sshd on loopback. Prints figures; not a test.
//   throughput of 256 MiB of shell output through the session to a counting
//   event sink (JSON payloads included), the round trip of one keystroke,
//   and the connect time.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ssh/connect.h"
#include "ssh_test_util.h"

using namespace quarnel;
using Clock = std::chrono::steady_clock;

namespace {

// Counts output bytes (elements of each "[..]" payload), acknowledges them
// at once, and lets a waiter see a given count or the closed event.
class CountingSink : public EventSink {
 public:
  AckHandler ack;
  bool emit(std::string_view name, std::string payload) override {
    if (name.substr(0, 11) == "ssh-closed-") {
      std::lock_guard lock(m_);
      closed_ = true;
      cv_.notify_all();
      return true;
    }
    std::uint64_t n = payload.size() > 2 ? 1 : 0;
    for (char c : payload) n += c == ',';

    if (ack) ack(name, n);
    std::lock_guard lock(m_);
    bytes_ += n;
    if (first_ == Clock::time_point{}) first_ = Clock::now();
    cv_.notify_all();
    return true;
  }
  void reset() {
    std::lock_guard lock(m_);
    bytes_ = 0;
    first_ = {};
    closed_ = false;
  }
  std::uint64_t bytes() {
    std::lock_guard lock(m_);
    return bytes_;
  }
  bool wait_bytes(std::uint64_t n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(120), [&] { return bytes_ >= n || closed_; });
  }
  bool wait_closed() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(300), [&] { return closed_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t bytes_ = 0;
  Clock::time_point first_{};
  bool closed_ = false;
};

asio::awaitable<void> send_request(RequestSender s, SessionRequest r) {
  (void)co_await s.send(std::move(r));
}

void send_text(SshState& state, const std::string& id, const std::string& text) {
  auto sender = state.session_sender(id);
  if (!sender) return;
  SessionRequest r = WriteRequest{std::vector<std::uint8_t>(text.begin(), text.end())};
  test::run_sync(send_request(*sender, std::move(r)));
}

double seconds_of(const std::string& command) {
  auto t0 = Clock::now();
  int rc = std::system(command.c_str());
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (rc != 0) std::printf("  (command failed: %s)\n", command.c_str());
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  test::SshdServer server(test::SshdServer::Options{0, {}, "INFO"});
  test::TempDir dir;
  auto state = std::make_shared<SshState>();
  CountingSink sink;
  sink.ack = make_output_ack_handler(state);
  ConnectOptions options;
  options.known_hosts = dir.path() / "known_hosts";
  const Profile profile = test::key_profile(server, server.keys().rsa_path);
  const std::string ssh = "ssh -q -i " + server.keys().rsa_path.string() +
                          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                          " -o BatchMode=yes -c chacha20-poly1305@openssh.com -p " +
                          std::to_string(server.port()) + " " + server.user().name + "@127.0.0.1";
  const std::uint64_t total = 256ull << 20;

  // Connect time.
  std::vector<double> ours_connect, theirs_connect;
  for (int i = 0; i < 10; ++i) {
    auto t0 = Clock::now();
    auto id = test::run_sync(connect_profile(profile, std::nullopt, std::nullopt,
                                             test::secret_of(std::nullopt), options, &sink, state));
    ours_connect.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!id) {
      std::printf("connect failed: %s\n", format_app_error(id.error()).c_str());
      return 1;
    }
    test::end_session_with(*state, *id);
    sink.wait_closed();
    sink.reset();
    theirs_connect.push_back(seconds_of(ssh + " true"));
  }

  // Throughput: 256 MiB of shell output, in raw mode.
  auto id = test::run_sync(connect_profile(profile, std::nullopt, std::nullopt,
                                           test::secret_of(std::nullopt), options, &sink, state));
  if (!id) return 1;
  send_text(*state, *id, "stty raw -echo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sink.reset();
  auto t0 = Clock::now();
  send_text(*state, *id, "head -c " + std::to_string(total) + " /dev/zero; exit\n");
  sink.wait_closed();
  const double ours_secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::uint64_t got = sink.bytes();
  sink.reset();
  const double theirs_t =
      seconds_of(ssh + " -T 'head -c " + std::to_string(total) + " /dev/zero' > /dev/null");
  const double theirs_tt = seconds_of(ssh + " -tt 'stty raw -echo; head -c " +
                                      std::to_string(total) + " /dev/zero' > /dev/null");

  // Keystroke round trip: one byte written, its echo received.
  id = test::run_sync(connect_profile(profile, std::nullopt, std::nullopt,
                                      test::secret_of(std::nullopt), options, &sink, state));
  if (!id) return 1;
  send_text(*state, *id, "stty raw -echo; exec cat\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> ours_rtt;
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t before = sink.bytes();
    auto k0 = Clock::now();
    send_text(*state, *id, "k");
    sink.wait_bytes(before + 1);
    ours_rtt.push_back(std::chrono::duration<double>(Clock::now() - k0).count());
  }
  test::end_session_with(*state, *id);
  sink.wait_closed();

  std::vector<double> theirs_rtt;
  {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      std::string cmd = "exec " + ssh + " -tt 'stty raw -echo; exec cat'";
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // Wait for the remote cat: send a byte until one comes back.
    char c = 'k';
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    (void)!::write(to_child[1], &c, 1);
    (void)!::read(from_child[0], &c, 1);
    for (int i = 0; i < 200; ++i) {
      auto k0 = Clock::now();
      c = 'k';
      if (::write(to_child[1], &c, 1) != 1 || ::read(from_child[0], &c, 1) != 1) break;
      theirs_rtt.push_back(std::chrono::duration<double>(Clock::now() - k0).count());
    }
    ::close(to_child[1]);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(from_child[0]);
  }

  const double mib = static_cast<double>(total) / (1 << 20);
  std::printf("cipher chacha20-poly1305@openssh.com, loopback, libssh %s\n", ssh_version(0));
  std::printf("throughput, 256 MiB of shell output (pty, raw mode):\n");
  std::printf("  ours (to a counting event sink, JSON payloads) %8.1f MiB/s  (%llu bytes)\n",
              mib / ours_secs, static_cast<unsigned long long>(got));
  std::printf("  ssh -T  (no pty) to /dev/null                  %8.1f MiB/s  ratio ours/ssh %.2f\n",
              mib / theirs_t, theirs_t / ours_secs);
  std::printf("  ssh -tt (pty, raw) to /dev/null                %8.1f MiB/s  ratio ours/ssh %.2f\n",
              mib / theirs_tt, theirs_tt / ours_secs);
  if (!theirs_rtt.empty()) {
    std::printf("keystroke round trip (median of %zu): ours %.0f us, ssh -tt %.0f us, ratio %.2f\n",
                ours_rtt.size(), median(ours_rtt) * 1e6, median(theirs_rtt) * 1e6,
                median(ours_rtt) / median(theirs_rtt));
  }
  std::printf(
      "connect (median of 10, RSA key): ours %.1f ms (to a running shell), ssh %.1f ms "
      "(to 'true' and exit), ratio %.2f\n",
      median(ours_connect) * 1e3, median(theirs_connect) * 1e3,
      median(ours_connect) / median(theirs_connect));
  return 0;
}
