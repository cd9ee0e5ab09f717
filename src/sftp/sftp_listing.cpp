#include "sftp/sftp_listing.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>

#include "lib/invoke.h"
#include "lib/unicode_text.h"

namespace quarnel::sftp {

namespace {

// The exact bytes of a name or path that is not UTF-8, under `key`; nothing
// for a UTF-8 one, whose text is already exact.
void add_bytes_unless_utf8(nlohmann::ordered_json& j, const char* key, std::string_view bytes) {
  if (is_valid_utf8(bytes)) return;
  auto& out = j[key] = nlohmann::ordered_json::array();
  for (char c : bytes) out.push_back(static_cast<unsigned char>(c));
}

nlohmann::ordered_json entry_json(const SftpEntry& e) {
  nlohmann::ordered_json j;
  j["name"] = e.name;
  j["isDir"] = e.is_dir;
  j["size"] = e.size;
  j["modifiedUnix"] = e.modified_unix ? nlohmann::ordered_json(*e.modified_unix) : nullptr;
  add_bytes_unless_utf8(j, "nameBytes", e.name);
  return j;
}

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

SftpEntry to_entry(const DirEntry& e) {
  SftpEntry out;
  out.name = e.name;
  out.is_dir = e.attrs.is_dir();
  out.size = e.attrs.size.value_or(0);
  if (e.attrs.mtime) out.modified_unix = *e.attrs.mtime;
  return out;
}

std::string to_json_text(const SftpEntry& entry) { return dump(entry_json(entry)); }

std::string to_json_text(const SftpListing& listing) {
  nlohmann::ordered_json j;
  j["path"] = listing.path;
  j["entries"] = nlohmann::ordered_json::array();
  for (const SftpEntry& e : listing.entries) j["entries"].push_back(entry_json(e));
  add_bytes_unless_utf8(j, "pathBytes", listing.path);
  return dump(j);
}

std::string path_json_text(const std::string& path) {
  if (is_valid_utf8(path)) return dump(nlohmann::ordered_json(path));
  nlohmann::ordered_json j;
  j["path"] = path;
  add_bytes_unless_utf8(j, "pathBytes", path);
  return dump(j);
}

std::string lower_case_name(std::string_view name) {
  // Plain ASCII (most names) lower-cases byte by byte: the full mapping of
  // an ASCII letter is its ASCII lower case, and nothing else changes.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(name);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

namespace {

// Directories first, then the lower-cased names: std::string_view compares
// as unsigned bytes (char_traits<char>::compare is memcmp-like), and a
// prefix sorts first.
bool keys_before(bool a_dir, std::string_view a_key, bool b_dir, std::string_view b_key) {
  if (a_dir != b_dir) return a_dir;
  return a_key < b_key;
}

}  // namespace

bool entry_before(const SftpEntry& a, const SftpEntry& b) {
  return keys_before(a.is_dir, lower_case_name(a.name), b.is_dir, lower_case_name(b.name));
}

void sort_entries(std::vector<SftpEntry>& entries) {
  // Each name is lower-cased once, not at every comparison: a folder of
  // 100,000 entries sorts in about a fifth of the time, on the connection's
  // lane where a long sort would hold up the terminal.
  struct Keyed {
    bool is_dir;
    std::string key;
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keyed.push_back({entries[i].is_dir, lower_case_name(entries[i].name), i});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return keys_before(a.is_dir, a.key, b.is_dir, b.key);
  });
  std::vector<SftpEntry> sorted;
  sorted.reserve(entries.size());
  for (const Keyed& k : keyed) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

namespace {

// How many stats of links are in flight at once: enough to keep a loopback
// link busy; each request and answer is a few dozen bytes.
constexpr std::size_t kLinkStatsInFlight = 256;

std::string entry_path(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// An entry that is a symbolic link takes the attributes of what it points to
// (a stat follows links), so a link to a folder is a folder. A link that
// leads nowhere, in a loop, or that the server will not stat keeps its own.
// The stats are pipelined, as many in flight as the window holds. Once one
// gets no answer at all (the limit passed, the channel gone), no more are
// sent: the rest keep their own attributes rather than each waiting out the
// limit in turn. The lookups end at the listing's deadline too, however
// steadily a slow server answers: the links not looked up by then keep
// their own attributes, and the listing is answered.
asio::awaitable<void> follow_links(SftpClient& client, const std::string& dir,
                                   std::vector<DirEntry>& entries,
                                   std::chrono::steady_clock::time_point deadline) {
  std::deque<std::pair<std::size_t, SftpClient::PendingPtr>> in_flight;
  std::size_t next = 0;
  bool unanswered = false;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) unanswered = true;
    while (!unanswered && in_flight.size() < kLinkStatsInFlight && next < entries.size()) {
      const std::size_t i = next++;
      if (entries[i].attrs.is_link()) {
        in_flight.emplace_back(i, client.send_stat(entry_path(dir, entries[i].name), deadline));
      }
    }
    if (in_flight.empty()) co_return;
    auto [index, pending] = std::move(in_flight.front());
    in_flight.pop_front();
    auto reply = co_await client.wait(std::move(pending));
    if (!reply) {
      unanswered = true;
      continue;
    }
    if (auto attrs = SftpClient::attrs_of(*reply)) entries[index].attrs = std::move(*attrs);
  }
}

}  // namespace

asio::awaitable<AppResult<SftpListing>> list_directory(SftpClient& client, std::string path) {
  // One limit for the whole listing: the path, the directory reads and the
  // links' lookups.
  const auto deadline = std::chrono::steady_clock::now() + client.options().max_listing_time;
  if (path.empty()) path = ".";
  auto canonical = co_await client.realpath(path);
  if (!canonical) co_return fail(AppError::sftp(canonical.error().text()));
  auto raw = co_await client.read_dir(*canonical, deadline);
  if (!raw) co_return fail(AppError::sftp(raw.error().text()));
  co_await follow_links(client, *canonical, *raw, deadline);
  SftpListing listing;
  listing.path = std::move(*canonical);
  listing.entries.reserve(raw->size());
  for (const DirEntry& e : *raw) listing.entries.push_back(to_entry(e));
  sort_entries(listing.entries);
  co_return listing;
}

asio::awaitable<AppResult<std::string>> canonical_directory(SftpClient& client, std::string path) {
  if (path.empty()) path = ".";
  auto canonical = co_await client.realpath(path);
  if (!canonical) co_return fail(AppError::sftp(canonical.error().text()));
  auto attrs = co_await client.stat(*canonical);
  if (!attrs) co_return fail(AppError::sftp(attrs.error().text()));
  if (!attrs->is_dir()) co_return fail(AppError::ssh("not a directory: " + *canonical));
  co_return std::move(*canonical);
}

}  // namespace quarnel::sftp
