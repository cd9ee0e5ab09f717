#include "sftp/sftp_listing.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "lib/invoke.h"

namespace quarnel::sftp {

namespace {

nlohmann::ordered_json entry_json(const SftpEntry& e) {
  nlohmann::ordered_json j;
  j["name"] = e.name;
  j["isDir"] = e.is_dir;
  j["size"] = e.size;
  j["modifiedUnix"] = e.modified_unix ? nlohmann::ordered_json(*e.modified_unix) : nullptr;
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
  return dump(j);
}

std::string lower_case_name(std::string_view name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool entry_before(const SftpEntry& a, const SftpEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  // std::string compares as unsigned bytes (char_traits<char>::compare is
  // memcmp-like), and a prefix sorts first.
  return lower_case_name(a.name) < lower_case_name(b.name);
}

void sort_entries(std::vector<SftpEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), entry_before);
}

asio::awaitable<AppResult<SftpListing>> list_directory(SftpClient& client, std::string path) {
  if (path.empty()) path = ".";
  auto canonical = co_await client.realpath(path);
  if (!canonical) co_return fail(AppError::sftp(canonical.error().text()));
  auto raw = co_await client.read_dir(*canonical);
  if (!raw) co_return fail(AppError::sftp(raw.error().text()));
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
