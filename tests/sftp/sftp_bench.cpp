// Throughput and memory of SFTP transfers over loopback: the program's
// download and upload of a 1 GiB file on a live session of a private sshd,
// beside OpenSSH's sftp client in batch mode with the same cipher; then the
// listing of a folder of 100,000 entries beside OpenSSH's `ls -1`, and of a
// folder of 5,000 symbolic links (each followed with a stat) beside one of
// 5,000 plain files. Prints
// figures (min / median / max of interleaved runs); it is not a test. Run as
// root (the sshd fixture needs it):
//   build/tests/sftp/sftp_bench [size-in-MiB [runs]]
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/ssh_session.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return -1;
}

// Resets the peak resident size so that the next peak is this transfer's;
// memory freed by earlier transfers is given back first, so that reusing it
// counts as growth.
void reset_peak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Figure {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

Figure ours(LiveSession& s, const std::string& command, const json& args) {
  reset_peak();
  const long base = status_kib("VmRSS:");
  const auto t0 = Clock::now();
  auto r = s.call(command, args, std::chrono::seconds(600));
  Figure f;
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  f.peak_kib = status_kib("VmHWM:") - base;
  f.ok = r.ok();
  if (!r) std::fprintf(stderr, "%s failed: %s\n", command.c_str(), r.error().c_str());
  return f;
}

// The peak resident size (VmHWM) of a live process and of its children, in
// KiB; 0 once it is gone.
long process_peak_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long kib = 0;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) kib = std::stol(line.substr(6));
  }
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = 0;
  while (children >> child) kib += process_peak_kib(child);
  return kib;
}

// OpenSSH's sftp running one batch. Its peak is sampled from the live
// processes (sftp and its ssh) every 10 ms: a spawned child's ru_maxrss
// also counts the parent's memory from before the exec.
Figure openssh(const test::SshdServer& server, const std::string& cipher, const fs::path& batch) {
  std::vector<std::string> args = {"sftp",
                                   "-q",
                                   "-b",
                                   batch.string(),
                                   "-c",
                                   cipher,
                                   "-i",
                                   server.keys().rsa_path.string(),
                                   "-P",
                                   std::to_string(server.port()),
                                   "-o",
                                   "StrictHostKeyChecking=no",
                                   "-o",
                                   "UserKnownHostsFile=/dev/null",
                                   "-o",
                                   "BatchMode=yes",
                                   server.user().name + "@127.0.0.1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its batch echo and listings go nowhere: only its time counts.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  Figure f;
  const int spawned = posix_spawnp(&pid, "sftp", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return f;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    f.peak_kib = std::max(f.peak_kib, process_peak_kib(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

// The transfer alone: the time of an sftp run that only connects (and
// changes to its working folder) is taken off, since the program's transfers run on
// a session already connected.
Figure openssh_transfer(const test::SshdServer& server, const std::string& cipher,
                        const fs::path& batch, const fs::path& connect_batch) {
  Figure f = openssh(server, cipher, batch);
  Figure c = openssh(server, cipher, connect_batch);
  if (c.ok && c.seconds < f.seconds) f.seconds -= c.seconds;
  return f;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// min / median / max of a column of figures.
std::string spread(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  char buf[160];
  std::snprintf(buf, sizeof buf, format, v.front(), median_of(v), v.back());
  return buf;
}

struct Column {
  std::vector<Figure> runs;
  std::vector<double> rates(double mib) const {
    std::vector<double> out;
    for (const auto& f : runs) out.push_back(mib / f.seconds);
    return out;
  }
  std::vector<double> milliseconds() const {
    std::vector<double> out;
    for (const auto& f : runs) out.push_back(f.seconds * 1000);
    return out;
  }
  std::vector<double> peaks() const {
    std::vector<double> out;
    for (const auto& f : runs) out.push_back(f.peak_kib / 1024.0);
    return out;
  }
  bool ok() const {
    return std::all_of(runs.begin(), runs.end(), [](const Figure& f) { return f.ok; });
  }
};

void print(const char* what, const Column& c, double mib) {
  std::printf("  %-20s %s  peak %s%s\n", what,
              spread(c.rates(mib), "%7.1f / %7.1f / %7.1f MiB/s").c_str(),
              spread(c.peaks(), "%6.1f / %6.1f / %6.1f MiB").c_str(), c.ok() ? "" : "  (FAILED)");
}

// The per-run ratio of speeds, ours/theirs.
void print_ratio(const char* what, const Column& ours, const Column& theirs) {
  std::vector<double> r;
  for (std::size_t i = 0; i < ours.runs.size(); ++i)
    r.push_back(theirs.runs[i].seconds / ours.runs[i].seconds);
  std::printf("  %-34s %s\n", what, spread(r, "%.2f / %.2f / %.2f").c_str());
}

// A folder of 100,000 empty files with mixed-case names, listed by the
// program's sftp_list (read, sorted, as JSON to the caller) and by OpenSSH's
// sftp `ls -1` (read, sorted, printed), interleaved.
bool compare_listings(LiveSession& session, const test::SshdServer& server,
                      const std::string& cipher, const fs::path& tmp, const fs::path& connect_batch,
                      int runs) {
  constexpr int kEntries = 100'000;
  fs::path folder = user_folder("sftp-bench-list");
  for (int i = 0; i < kEntries; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "%s_%06d.txt", i % 2 == 0 ? "Report" : "report",
                  (i * 7919) % kEntries);
    write_file(folder / name, "");
  }
  give_to_test_user(folder);
  fs::path list_batch = tmp / "list.batch";
  std::ofstream(list_batch) << "ls -1 " << folder.string() << "\n";
  Column program, openssh_ls;
  for (int run = 0; run < runs; ++run) {
    program.runs.push_back(
        ours(session, "sftp_list", {{"sessionId", session.id()}, {"path", folder.string()}}));
    openssh_ls.runs.push_back(openssh_transfer(server, cipher, list_batch, connect_batch));
  }
  std::printf("listing a folder of %d entries (min / median / max):\n", kEntries);
  std::printf("  program sftp_list    %s\n",
              spread(program.milliseconds(), "%6.0f / %6.0f / %6.0f ms").c_str());
  std::printf("  OpenSSH sftp ls -1   %s\n",
              spread(openssh_ls.milliseconds(), "%6.0f / %6.0f / %6.0f ms").c_str());
  print_ratio("listing ratio (program/OpenSSH):", program, openssh_ls);
  fs::remove_all(folder);
  return program.ok() && openssh_ls.ok();
}

// A folder of 5,000 plain files and one of 5,000 links to them, listed by
// sftp_list in turn: the links cost one stat each, pipelined.
bool compare_links(LiveSession& session, int runs) {
  constexpr int kEntries = 5'000;
  fs::path files = user_folder("sftp-bench-files");
  fs::path links = user_folder("sftp-bench-links");
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "file_" + std::to_string(i) + ".txt";
    write_file(files / name, "");
    fs::create_symlink(files / name, links / name);
  }
  give_to_test_user(files);
  give_to_test_user(links);
  Column plain, linked;
  for (int run = 0; run < runs; ++run) {
    plain.runs.push_back(
        ours(session, "sftp_list", {{"sessionId", session.id()}, {"path", files.string()}}));
    linked.runs.push_back(
        ours(session, "sftp_list", {{"sessionId", session.id()}, {"path", links.string()}}));
  }
  std::printf("listing %d plain files and %d links to them (min / median / max):\n", kEntries,
              kEntries);
  std::printf("  program sftp_list, files %s\n",
              spread(plain.milliseconds(), "%6.0f / %6.0f / %6.0f ms").c_str());
  std::printf("  program sftp_list, links %s\n",
              spread(linked.milliseconds(), "%6.0f / %6.0f / %6.0f ms").c_str());
  print_ratio("time ratio (links/files):", plain, linked);
  fs::remove_all(files);
  fs::remove_all(links);
  return plain.ok() && linked.ok();
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  TempDir tmp;
  test::SshdServer server;
  fs::path remote = user_folder("sftp-bench");
  fs::path up = user_folder("sftp-bench-up");
  write_pattern_file(remote / "big.bin", mib << 20, 1);
  give_to_test_user(remote / "big.bin");

  LiveSession session(server, tmp.path());
  if (session.id().empty()) return 1;
  // The cipher the program's connection negotiated, from the server's log.
  std::smatch m;
  std::string log = server.log();
  std::string cipher = "aes256-gcm@openssh.com";
  if (std::regex_search(log, m, std::regex("client->server cipher: (\\S+)"))) cipher = m[1];

  const fs::path local = tmp.path() / "big.bin";
  fs::path get_batch = tmp.path() / "get.batch";
  fs::path put_batch = tmp.path() / "put.batch";
  fs::path connect_batch = tmp.path() / "connect.batch";
  std::ofstream(connect_batch) << "cd .\n";
  std::ofstream(get_batch) << "get " << (remote / "big.bin").string() << " "
                           << (tmp.path() / "openssh.bin").string() << "\n";
  std::ofstream(put_batch) << "put " << local.string() << " " << (up / "openssh.bin").string()
                           << "\n";
  Column down, odown, upl, oup;
  bool same = true;
  // Interleaved, so a busy moment of the machine hurts both sides alike.
  for (int run = 0; run < runs; ++run) {
    down.runs.push_back(ours(session, "sftp_download",
                             {{"sessionId", session.id()},
                              {"remotePath", (remote / "big.bin").string()},
                              {"localPath", local.string()}}));
    odown.runs.push_back(openssh_transfer(server, cipher, get_batch, connect_batch));
    upl.runs.push_back(ours(
        session, "sftp_upload",
        {{"sessionId", session.id()}, {"localPath", local.string()}, {"remoteDir", up.string()}}));
    oup.runs.push_back(openssh_transfer(server, cipher, put_batch, connect_batch));
    same = same && file_sha256(up / "big.bin") == file_sha256(remote / "big.bin");
  }

  const double size = static_cast<double>(mib);
  std::printf("SFTP over loopback to real files, %llu MiB, cipher %s, %d interleaved runs\n",
              static_cast<unsigned long long>(mib), cipher.c_str(), runs);
  std::printf("figures: min / median / max\n");
  print("program download", down, size);
  print("OpenSSH sftp get", odown, size);
  print("program upload", upl, size);
  print("OpenSSH sftp put", oup, size);
  print_ratio("download ratio (program/OpenSSH):", down, odown);
  print_ratio("upload ratio (program/OpenSSH):", upl, oup);
  std::printf("  round trip identical: %s\n", same ? "yes" : "NO");
  std::printf(
      "  (program peak: growth of this process's resident size during the transfer;\n"
      "   OpenSSH: its connect time taken off; peak: sftp and ssh processes' resident size)\n");
  const bool listed = compare_listings(session, server, cipher, tmp.path(), connect_batch, runs);
  const bool links = compare_links(session, runs);

  fs::remove_all(remote);
  fs::remove_all(up);
  return down.ok() && upl.ok() && same && listed && links ? 0 : 1;
}
