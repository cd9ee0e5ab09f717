// The embedded front end: every file of the page's build, compressed with
// Brotli at build time, looked up by exact absolute path in constant time,
// and served by the page-request rules (fallbacks to ".html", "/index.html",
// then the page shell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnel {

struct AssetEntry {
  std::string_view path;  // absolute, beginning with "/"
  std::span<const std::uint8_t> compressed;
  std::size_t size;  // decompressed size
};

struct ServedAsset {
  std::string path;  // the asset that was chosen
  std::string mime_type;
  std::vector<std::uint8_t> body;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries);

  // The table compiled into the executable.
  static const AssetTable& embedded();

  const AssetEntry* find(std::string_view path) const;
  std::size_t size() const { return index_.size(); }

  // Answers a page request for a URL path (without query or fragment).
  // None only when the table does not even hold "index.html".
  std::optional<ServedAsset> serve(std::string_view url_path) const;

 private:
  std::unordered_map<std::string_view, const AssetEntry*> index_;
  std::vector<AssetEntry> entries_;
};

// Percent-decoding of a URL path; a malformed escape is kept as it is.
std::string percent_decode(std::string_view in);

// The content type for a file: by its extension, else by its content.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content);

// Brotli-decompresses an asset; empty on corrupt data.
std::optional<std::vector<std::uint8_t>> decompress_asset(const AssetEntry& entry);

}  // namespace quarnel
