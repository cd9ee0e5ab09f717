/*
 * Decides whether a server's host key fits what a known_hosts text says of that host, and records
 * the key when the text has no line for it. The text is cut into lines and blank-separated fields,
 * each line's host field is matched against the wanted host, and the key bytes are compared; the
 * findings gather in one `Scan`, which is then ranked into a verdict. The text functions touch no
 * file and keep no state. `check_host_key` wraps them in file work whose order matters: open,
 * lock, read, judge, append, with the lock held throughout.
 */
#include "ssh/known_hosts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "files/descriptor.h"

namespace quarnel {

namespace {

// Strict about length: empty text or a length that is not a multiple of four gives nullopt, so
// unpadded base64 is refused. EVP_DecodeBlock counts padding as zero bytes, which is why the tail
// is cut afterwards: "TQ==" decodes to n = 3, pad is 2, and one byte remains.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "*" and "?" wildcards, compared without regard to letter case.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || eq(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and lets it match nothing at first. On a later mismatch the star
      // swallows one more character and matching resumes behind it. With "a*bc" against "abbc",
      // the "c" fails on the second "b", so mark goes from 1 to 2 and the rest then matches.
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "|1|" base64(salt) "|" base64(HMAC-SHA1(salt, host)).
bool hashed_match(std::string_view entry, std::string_view host) {
  std::string_view rest = entry.substr(3);
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = base64_decode(rest.substr(0, bar));
  auto hash = base64_decode(rest.substr(bar + 1));
  if (!salt || !hash) return false;
  // A hash can't be compared without regard to case, so the host is tried as given and in lower
  // case.
  for (const std::string& candidate : {std::string(host), lower(host)}) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
         reinterpret_cast<const unsigned char*>(candidate.data()), candidate.size(), mac, &mac_len);
    // The length test comes first because std::equal reads mac_len bytes from the decoded hash,
    // which may be shorter.
    if (mac_len == hash->size() &&
        std::equal(mac, mac + mac_len, hash->begin(),
                   [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
      return true;
    }
  }
  return false;
}

// A matching "!" pattern refuses the host at once, even after an earlier pattern matched:
// "*.example.org,!bad.example.org" takes a.example.org but not bad.example.org. A list of only
// negated patterns matches nothing. A hashed field is one entry, not a list.
bool host_field_matches(std::string_view field, std::string_view host) {
  if (field.substr(0, 3) == "|1|") return hashed_match(field, host);
  bool matched = false;
  while (!field.empty()) {
    std::size_t comma = field.find(',');
    std::string_view pattern = field.substr(0, comma);
    field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
    bool negated = !pattern.empty() && pattern[0] == '!';
    if (negated) pattern.remove_prefix(1);
    if (glob_match(pattern, host)) {
      if (negated) return false;
      matched = true;
    }
  }
  return matched;
}

// The views point into the line, so they must not outlive its text. No field is ever empty, which
// lets callers read fields[0][0] once they have checked the count.
std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// What all lines together say about one host and key. Flags are only ever set, so the order of
// lines in the text makes no difference.
struct Scan {
  bool any_for_host = false;
  bool same_key = false;
  bool revoked = false;
};

// Compares decoded bytes rather than base64 text. A key or an entry that doesn't decode equals
// nothing.
bool holds_key(std::string_view algorithm, std::string_view base64, const HostKey& key,
               const std::optional<std::string>& blob) {
  if (algorithm != key.algorithm || !blob) return false;
  auto other = base64_decode(base64);
  return other && *other == *blob;
}

// "@revoked hosts algorithm key": the key is refused for those hosts. Other
// markers ("@cert-authority") are not used.
void scan_marker_line(const std::vector<std::string_view>& fields, std::string_view host_field,
                      const HostKey& key, const std::optional<std::string>& blob, Scan& out) {
  if (fields[0] != "@revoked" || fields.size() < 4) return;
  if (!host_field_matches(fields[1], host_field)) return;
  // Leaves any_for_host alone, so a host whose only lines revoke other keys still counts as having
  // no entry.
  if (holds_key(fields[2], fields[3], key, blob)) out.revoked = true;
}

void scan_line(std::string_view line, std::string_view host_field, const HostKey& key,
               const std::optional<std::string>& blob, Scan& out) {
  auto fields = split_blanks(line);
  if (fields.size() < 3 || fields[0][0] == '#') return;
  if (fields[0][0] == '@') return scan_marker_line(fields, host_field, key, blob, out);
  if (!host_field_matches(fields[0], host_field)) return;
  // Set before the key is compared and whatever its algorithm, so a host listed with a different
  // key type alone ends up as Changed.
  out.any_for_host = true;
  if (holds_key(fields[1], fields[2], key, blob)) out.same_key = true;
}

// Calls `each` with every line of the text, without its line break.
template <class Each>
void for_each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
}

Scan scan(std::string_view text, std::string_view host_field, const HostKey& key,
          const std::optional<std::string>& blob) {
  Scan out;
  for_each_line(text, [&](std::string_view line) { scan_line(line, host_field, key, blob, out); });
  return out;
}

// Takes the file's lock, trying again in growing steps (at most 50 ms) and
// only until the deadline: 0 once held, EWOULDBLOCK when the deadline passed
// first, else the error.
int lock_until(int fd, int how, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  Clock::duration step = std::chrono::milliseconds(2);
  for (;;) {
    if (::flock(fd, how | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    const auto now = Clock::now();
    // Checked after the attempt, so even a deadline already past gets one try at the lock.
    if (now >= deadline) return EWOULDBLOCK;
    // Sleeps the calling thread, which would stall a connection if done on its strand. The steps
    // run 2, 4, 8, 16, 32, then 50 ms, and the last is cut to end at the deadline.
    std::this_thread::sleep_for(std::min(step, deadline - now));
    step = std::min<Clock::duration>(step * 2, std::chrono::milliseconds(50));
  }
}

// Call it straight after the failing call, before anything else can overwrite errno.
AppError errno_error() { return AppError::io_errno(errno); }

}  // namespace

// The order of the tests is the rule: a revoked key is refused even if another line lists it as
// good, and one matching line outweighs other keys for the host. Nullopt means no unmarked line
// names the host.
std::optional<HostKeyVerdict> known_hosts_verdict(std::string_view text,
                                                  std::string_view host_field, const HostKey& key) {
  Scan found = scan(text, host_field, key, base64_decode(key.base64));
  if (found.revoked) return HostKeyVerdict::Revoked;
  if (found.same_key) return HostKeyVerdict::Known;
  if (found.any_for_host) return HostKeyVerdict::Changed;
  return std::nullopt;
}

// Gives each type once, in order of first appearance. Marker lines are skipped, so a type found
// only on a "@revoked" line is not listed.
std::vector<std::string> known_hosts_key_types(std::string_view text, std::string_view host_field) {
  std::vector<std::string> types;
  for_each_line(text, [&](std::string_view line) {
    auto fields = split_blanks(line);
    if (fields.size() < 3 || fields[0][0] == '#' || fields[0][0] == '@') return;
    if (!host_field_matches(fields[0], host_field)) return;
    if (std::find(types.begin(), types.end(), fields[1]) == types.end())
      types.emplace_back(fields[1]);
  });
  return types;
}

// Port 22 gives "example.org", port 2222 gives "[example.org]:2222", so a plain entry for the bare
// name doesn't cover another port.
std::string known_hosts_host_field(const std::string& host, std::uint16_t port) {
  if (port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

AppResult<HostKeyVerdict> check_host_key(const std::filesystem::path& file, const std::string& host,
                                         std::uint16_t port, const HostKey& key,
                                         std::chrono::steady_clock::time_point deadline) {
  const std::string field = known_hosts_host_field(host, port);

  bool writable = true;
  // O_APPEND puts the new line at the file's end whatever the read position is.
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail(AppError::io_errno(ec.value()));
    fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } else if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // A file that can only be read still gives verdicts for hosts it lists; a host without an
    // entry fails below with EACCES, as its key can't be recorded. Nothing will be written, so a
    // shared lock is enough.
    writable = false;
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return fail(errno_error());
  UniqueFd f(fd);
  // Held until the file is closed: the check and the append are one step.
  if (int err = lock_until(f.get(), writable ? LOCK_EX : LOCK_SH, deadline); err != 0) {
    // A lock still held elsewhere at the deadline is answered as a verdict, not as an error.
    if (err == EWOULDBLOCK) return HostKeyVerdict::Busy;
    return fail(AppError::io_errno(err));
  }

  std::string text;
  if (::lseek(f.get(), 0, SEEK_SET) < 0) return fail(errno_error());
  if (int err = read_to_end(f.get(), text); err != 0) return fail(AppError::io_errno(err));

  if (auto verdict = known_hosts_verdict(text, field, key)) return *verdict;
  if (!writable) return fail(AppError::io_errno(EACCES));

  std::string line;
  // Without this, a last line lacking its line break would run together with the new entry and
  // spoil both.
  if (!text.empty() && text.back() != '\n') line.push_back('\n');
  line += field + " " + key.algorithm + " " + key.base64 + "\n";
  if (int err = write_all(f.get(), line.data(), line.size()); err != 0) {
    return fail(AppError::io_errno(err));
  }
  return HostKeyVerdict::Recorded;
}

}  // namespace quarnel
