// Benchmark: our SSH session beside OpenSSH's own client, against a private
// sshd on loopback. Prints figures (min / median / max of interleaved runs,
// three unless the first argument says otherwise); not a test.
//   throughput of 256 MiB of shell output through the session to a counting
//   event sink, the round trip of one keystroke (into the session's queue,
//   and through the dispatcher's ssh_write command), and the connect time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ssh/connect.h"
#include "support/dispatch_call.h"
#include "support/run_bounded.h"
#include "support/ssh_session.h"

using namespace quarnel;
using Clock = std::chrono::steady_clock;

namespace {

// Counts output bytes (of each byte event), acknowledges them at once, keeps
// the last few, and lets a waiter see a given count, a marker text among the
// last bytes, or the closed event.
class CountingSink : public EventSink {
 public:
  // Acknowledged as the page does, for the session of "ssh-output-<id>".
  std::shared_ptr<SshState> sessions;
  bool emit(std::string_view name, std::string) override {
    if (name.substr(0, 11) == "ssh-closed-") {
      std::lock_guard lock(m_);
      closed_ = true;
      cv_.notify_all();
    }
    return true;
  }
  bool emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes) override {
    const std::uint64_t n = bytes.size();
    if (sessions)
      sessions->acknowledge_output(std::string(name.substr(std::string_view("ssh-output-").size())),
                                   n);
    std::lock_guard lock(m_);
    bytes_ += n;
    tail_.append(bytes.begin(), bytes.end());
    if (tail_.size() > 256) tail_.erase(0, tail_.size() - 256);
    last_emit_ = Clock::now();
    if (first_ == Clock::time_point{}) first_ = last_emit_;
    cv_.notify_all();
    return true;
  }
  void reset() {
    std::lock_guard lock(m_);
    bytes_ = 0;
    tail_.clear();
    first_ = {};
    closed_ = false;
  }
  std::uint64_t bytes() {
    std::lock_guard lock(m_);
    return bytes_;
  }
  Clock::time_point last_emit() {
    std::lock_guard lock(m_);
    return last_emit_;
  }
  bool wait_bytes(std::uint64_t n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(120), [&] { return bytes_ >= n || closed_; });
  }
  bool wait_text(const std::string& marker) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60),
                        [&] { return tail_.find(marker) != std::string::npos || closed_; });
  }
  bool wait_closed() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(300), [&] { return closed_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t bytes_ = 0;
  std::string tail_;
  Clock::time_point first_{};
  Clock::time_point last_emit_{};
  bool closed_ = false;
};

void send_text(SshState& state, const std::string& id, const std::string& text) {
  (void)test::type_into(state, id, text);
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

// min / median / max of a figure over the runs.
struct Spread {
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  double min() const { return *std::min_element(v.begin(), v.end()); }
  double max() const { return *std::max_element(v.begin(), v.end()); }
  double mid() const { return median(v); }
};

std::string spread_text(const Spread& s, double scale, const char* unit) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%8.1f / %8.1f / %8.1f %s", s.min() * scale, s.mid() * scale,
                s.max() * scale, unit);
  return buf;
}

struct Bench {
  test::SshdServer& server;
  std::shared_ptr<SshState> state;
  CountingSink sink;
  ConnectOptions options;
  Profile profile;
  std::string ssh;

  AppResult<std::string> connect() {
    return test::run_bounded(connect_profile(profile, std::nullopt, std::nullopt,
                                             test::secret_of(std::nullopt), options, &sink, state));
  }
};

// The median of 10 connects: ours to a running shell, ssh to 'true' and exit.
bool connect_run(Bench& b, Spread& ours, Spread& theirs) {
  std::vector<double> o, t;
  for (int i = 0; i < 10; ++i) {
    auto t0 = Clock::now();
    auto id = b.connect();
    o.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!id) {
      std::printf("connect failed: %s\n", format_app_error(id.error()).c_str());
      return false;
    }
    test::end_session_with(*b.state, *id);
    b.sink.wait_closed();
    b.sink.reset();
    t.push_back(seconds_of(b.ssh + " true"));
  }
  ours.add(median(o));
  theirs.add(median(t));
  return true;
}

// 256 MiB of shell output in raw mode: ours to the counting sink, then ssh
// -T and ssh -tt to /dev/null.
bool throughput_run(Bench& b, std::uint64_t total, Spread& ours, Spread& t, Spread& tt) {
  b.sink.reset();
  auto id = b.connect();
  if (!id) return false;
  send_text(*b.state, *id, "stty raw -echo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  b.sink.reset();
  auto t0 = Clock::now();
  send_text(*b.state, *id, "head -c " + std::to_string(total) + " /dev/zero; exit\n");
  b.sink.wait_closed();
  ours.add(std::chrono::duration<double>(Clock::now() - t0).count());
  if (b.sink.bytes() < total)
    std::printf("  (ours received only %llu bytes)\n",
                static_cast<unsigned long long>(b.sink.bytes()));
  b.sink.reset();
  t.add(seconds_of(b.ssh + " -T 'head -c " + std::to_string(total) + " /dev/zero' > /dev/null"));
  tt.add(seconds_of(b.ssh + " -tt 'stty raw -echo; head -c " + std::to_string(total) +
                    " /dev/zero' > /dev/null"));
  return true;
}

// Context switches of every thread of this process so far.
long context_switches() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream f(task.path() / "status");
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

struct EchoFigures {
  Spread direct, dispatched;
  // Of the direct path: the queue call (a hop to a worker and back), from
  // the send to the output event, from the output event to the waiting
  // thread; and context switches per round trip.
  Spread queue_call, to_event, event_to_waiter, switches;
  // Of the ssh_write path: context switches per round trip.
  Spread dispatched_switches;
  // CPU time of this process per second while the session sits idle.
  Spread idle_cpu;
};

// CPU seconds (user and system) this process has used so far.
double cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// The CPU this process uses over two seconds in which nothing happens, after
// half a second for what the connect left running (the end of the previous
// connection's linger, for one) to settle.
double idle_cpu_share() {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double c0 = cpu_seconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return (cpu_seconds() - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// `ssh -tt` running a remote `cat` on pipes, for the same round trip.
class OpenSshEcho {
 public:
  explicit OpenSshEcho(const std::string& ssh) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      std::string cmd = "exec " + ssh + " -tt 'stty raw -echo; echo READY; exec cat'";
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    // Nothing is typed before the remote cat runs with the echo off.
    std::string seen;
    char c = 0;
    while (seen.find("READY") == std::string::npos && ::read(out_, &c, 1) == 1) seen += c;
    while (!seen.empty() && seen.back() != '\n' && ::read(out_, &c, 1) == 1) seen += c;
    ready_ = seen.find("READY\n") != std::string::npos;
  }
  ~OpenSshEcho() {
    if (pid_ <= 0) return;
    ::close(in_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  bool ready() const { return ready_; }
  // Seconds from writing one byte to reading its echo; negative on failure.
  double round_trip() {
    auto k0 = Clock::now();
    char c = 'k';
    if (::write(in_, &c, 1) != 1 || ::read(out_, &c, 1) != 1) return -1;
    return std::chrono::duration<double>(Clock::now() - k0).count();
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool ready_ = false;
};

// One byte written to a remote `cat`, its echo received; 200 times, each time
// through the session's queue directly, through the dispatcher's ssh_write
// command as the page calls it, and through `ssh -tt`, one after the other,
// so that the machine's load at any moment weighs on all three alike.
bool echo_run(Bench& b, EchoFigures& f, Spread& theirs) {
  b.sink.reset();
  auto id = b.connect();
  if (!id) return false;
  // The marker is quoted so that the terminal's echo of the command line does
  // not show it; once it arrives, the echo is off and cat reads.
  send_text(*b.state, *id, "stty raw -echo; echo RE''ADY; exec cat\n");
  if (!b.sink.wait_text("READY\n")) return false;
  OpenSshEcho openssh(b.ssh);
  if (!openssh.ready()) return false;
  f.idle_cpu.add(idle_cpu_share());
  std::vector<double> d, c, q, e, w, sw, csw, t;
  const json args = {{"sessionId", *id}, {"data", json::array({107})}};
  auto secs = [](Clock::duration x) { return std::chrono::duration<double>(x).count(); };
  for (int i = 0; i < 200; ++i) {
    std::uint64_t before = b.sink.bytes();
    const long s0 = context_switches();
    auto k0 = Clock::now();
    send_text(*b.state, *id, "k");
    auto queued = Clock::now();
    b.sink.wait_bytes(before + 1);
    auto k1 = Clock::now();
    sw.push_back(static_cast<double>(context_switches() - s0));
    d.push_back(secs(k1 - k0));
    q.push_back(secs(queued - k0));
    e.push_back(secs(b.sink.last_emit() - k0));
    w.push_back(secs(k1 - b.sink.last_emit()));
    before = b.sink.bytes();
    const long cs0 = context_switches();
    k0 = Clock::now();
    auto started = test::start_command("ssh_write", args, b.state, &b.sink);
    b.sink.wait_bytes(before + 1);
    c.push_back(secs(Clock::now() - k0));
    csw.push_back(static_cast<double>(context_switches() - cs0));
    started.answer.wait();
    const double theirs_once = openssh.round_trip();
    if (theirs_once < 0) return false;
    t.push_back(theirs_once);
  }
  test::end_session_with(*b.state, *id);
  b.sink.wait_closed();
  f.direct.add(median(d));
  f.dispatched.add(median(c));
  f.queue_call.add(median(q));
  f.to_event.add(median(e));
  f.event_to_waiter.add(median(w));
  f.switches.add(median(sw));
  f.dispatched_switches.add(median(csw));
  theirs.add(median(t));
  return true;
}

// The per-run ratio ours/theirs of two spreads.
Spread ratio(const Spread& ours, const Spread& theirs) {
  Spread r;
  for (std::size_t i = 0; i < ours.v.size() && i < theirs.v.size(); ++i)
    r.add(ours.v[i] / theirs.v[i]);
  return r;
}

// Whether the comma-separated list of parts names this one ("all" names each).
bool part(const std::string& parts, const std::string& name) {
  return parts == "all" || ("," + parts + ",").find("," + name + ",") != std::string::npos;
}

std::string ratio_text(const Spread& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.2f / %.2f / %.2f", s.min(), s.mid(), s.max());
  return buf;
}

void print_throughput(const Spread& ot, const Spread& t, const Spread& tt, std::uint64_t total) {
  const double mib = static_cast<double>(total) / (1 << 20);
  auto rate = [&](const Spread& secs) {
    Spread r;
    for (double x : secs.v) r.add(mib / x);
    return r;
  };
  std::printf("throughput, 256 MiB of shell output (pty, raw mode):\n");
  std::printf("  ours (counting event sink, byte events) %s\n",
              spread_text(rate(ot), 1, "MiB/s").c_str());
  std::printf("  ssh -T  (no pty) to /dev/null           %s  ratio ours/ssh %s\n",
              spread_text(rate(t), 1, "MiB/s").c_str(), ratio_text(ratio(t, ot)).c_str());
  std::printf("  ssh -tt (pty, raw) to /dev/null         %s  ratio ours/ssh %s\n",
              spread_text(rate(tt), 1, "MiB/s").c_str(), ratio_text(ratio(tt, ot)).c_str());
}

void print_echo(const EchoFigures& echo, const Spread& te) {
  std::printf("keystroke round trip (median of 200 per run):\n");
  std::printf("  ours, into the session's queue          %s  ratio to ssh %s\n",
              spread_text(echo.direct, 1e6, "us").c_str(),
              ratio_text(ratio(echo.direct, te)).c_str());
  std::printf("    of it: the queue call                 %s\n",
              spread_text(echo.queue_call, 1e6, "us").c_str());
  std::printf("    of it: send to output event           %s\n",
              spread_text(echo.to_event, 1e6, "us").c_str());
  std::printf("    of it: output event to the waiter     %s\n",
              spread_text(echo.event_to_waiter, 1e6, "us").c_str());
  std::printf("    context switches per round trip       %s\n",
              spread_text(echo.switches, 1, "").c_str());
  std::printf("  ours, through the ssh_write command     %s  ratio to ssh %s\n",
              spread_text(echo.dispatched, 1e6, "us").c_str(),
              ratio_text(ratio(echo.dispatched, te)).c_str());
  std::printf("    context switches per round trip       %s\n",
              spread_text(echo.dispatched_switches, 1, "").c_str());
  std::printf("  ssh -tt                                 %s\n", spread_text(te, 1e6, "us").c_str());
  std::printf("  this process's CPU, session idle        %s\n",
              spread_text(echo.idle_cpu, 1e3, "ms per s").c_str());
}

void print_connect(const Spread& oc, const Spread& tc) {
  std::printf("connect (median of 10 per run, RSA key; ours to a running shell, ssh to 'true'):\n");
  std::printf("  ours %s, ssh %s, ratio %s\n", spread_text(oc, 1e3, "ms").c_str(),
              spread_text(tc, 1e3, "ms").c_str(), ratio_text(ratio(oc, tc)).c_str());
}

}  // namespace

// Usage: ssh_bench [runs [parts]], parts a comma-separated list of connect,
// throughput and echo (all of them unless given).
int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string parts = argc > 2 ? argv[2] : "all";
  test::SshdServer server(test::SshdServer::Options{0, {}, "INFO"});
  test::TempDir dir;
  Bench b{server, std::make_shared<SshState>(), {}, {}, {}, {}};
  b.sink.sessions = b.state;
  b.options.known_hosts = dir.path() / "known_hosts";
  b.profile = test::key_profile(server, server.keys().rsa_path);
  b.ssh = "ssh -q -i " + server.keys().rsa_path.string() +
          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
          " -o BatchMode=yes -c chacha20-poly1305@openssh.com -p " +
          std::to_string(server.port()) + " " + server.user().name + "@127.0.0.1";
  const std::uint64_t total = 256ull << 20;

  Spread oc, tc, ot, tt_t, tt_tt, te;
  EchoFigures echo;
  for (int run = 0; run < runs; ++run) {
    if ((part(parts, "connect") && !connect_run(b, oc, tc)) ||
        (part(parts, "throughput") && !throughput_run(b, total, ot, tt_t, tt_tt)) ||
        (part(parts, "echo") && !echo_run(b, echo, te)))
      return 1;
  }

  std::printf("cipher chacha20-poly1305@openssh.com, loopback, libssh %s, %d interleaved runs\n",
              ssh_version(0), runs);
  std::printf("figures: min / median / max over the runs\n");
  if (part(parts, "throughput")) print_throughput(ot, tt_t, tt_tt, total);
  if (part(parts, "echo")) print_echo(echo, te);
  if (part(parts, "connect")) print_connect(oc, tc);
  return 0;
}
