// Directory listings and path resolution on an SFTP session: the two result
// records, their JSON form, and the entry order (directories first, then by
// lower-cased name).
//
// Names and paths are the server's bytes, kept as they came. Their JSON text
// can only be UTF-8, so a name or path that is not well-formed UTF-8 is
// written as that text with its ill-formed bytes replaced (readable, lossy)
// and, beside it, its exact bytes as an array of integers: "nameBytes" in an
// entry, "pathBytes" in a listing and a resolved path. A UTF-8 name has no
// such key. The commands take a path the same way back (sftp_commands.cpp).
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_error.h"
#include "sftp/sftp_client.h"

namespace quarnel::sftp {

struct SftpEntry {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified_unix;
};

struct SftpListing {
  std::string path;
  std::vector<SftpEntry> entries;
};

SftpEntry to_entry(const DirEntry& e);

// Compact JSON with the keys in their fixed order; an absent time is null.
std::string to_json_text(const SftpEntry& entry);
std::string to_json_text(const SftpListing& listing);
// A resolved path: a JSON string when it is UTF-8, else {"path","pathBytes"}.
std::string path_json_text(const std::string& path);

// The full Unicode lower-case mapping of a UTF-8 name (root locale).
std::string lower_case_name(std::string_view name);
// True when a sorts before b: directories first, then the lower-cased names
// compared as UTF-8 bytes.
bool entry_before(const SftpEntry& a, const SftpEntry& b);
// Stable, so names equal after lower-casing keep the server's order.
void sort_entries(std::vector<SftpEntry>& entries);

// "" means "."; the directory read uses the canonical path.
asio::awaitable<AppResult<SftpListing>> list_directory(SftpClient& client, std::string path);
// The canonical path, which must name a directory.
asio::awaitable<AppResult<std::string>> canonical_directory(SftpClient& client, std::string path);

}  // namespace quarnel::sftp
