/*
 * Finds an asset for a URL path and returns it decompressed with a content type. serve normalises
 * and decodes the path, tries exact lookups in a fixed order, and decompresses the chosen entry on
 * each call, since nothing is cached. The type comes from that entry's extension, and the
 * decompressed bytes are examined only when the extension is not in the table.
 */
#include "lib/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quarnel {

AssetTable::AssetTable(std::span<const AssetEntry> entries)
    : entries_(entries.begin(), entries.end()) {
  index_.reserve(entries_.size());
  // The index points into entries_, which must not be changed once this is filled. Its keys and
  // the compressed data are views of storage owned elsewhere that must outlive the table. With
  // duplicate paths emplace keeps the first.
  for (const AssetEntry& e : entries_) index_.emplace(e.path, &e);
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : it->second;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct MimeByExtension {
  std::string_view ext;
  std::string_view mime;
};

// The size must equal the number of rows: spare elements would have an empty extension, match
// files without one and give them an empty type.
constexpr std::array<MimeByExtension, 22> kMimeTypes{{
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"map", "application/json"},  {"svg", "image/svg+xml"},
    {"png", "image/png"},         {"gif", "image/gif"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},          {"otf", "font/otf"},
    {"wasm", "application/wasm"}, {"txt", "text/plain"},
    {"md", "text/markdown"},      {"xml", "application/xml"},
}};

bool starts_with_bytes(std::span<const std::uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), data.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string sniff(std::span<const std::uint8_t> content) {
  if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(content, "GIF87a") || starts_with_bytes(content, "GIF89a")) {
    return "image/gif";
  }
  if (starts_with_bytes(content, "\xff\xd8\xff")) return "image/jpeg";
  std::size_t i = 0;
  while (i < content.size() && std::isspace(content[i])) ++i;
  auto head = lower(std::string_view(reinterpret_cast<const char*>(content.data()) + i,
                                     std::min<std::size_t>(content.size() - i, 64)));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
  // Markup was tested first because it would pass as text too. Tab to carriage return, escape and
  // bytes from 0x80 up count as text, as does empty content.
  bool text = std::none_of(content.begin(), content.end(), [](std::uint8_t b) {
    return b < 0x09 || (b > 0x0d && b < 0x20 && b != 0x1b);
  });
  return text ? "text/plain" : "application/octet-stream";
}

}  // namespace

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Needs two characters after the percent sign, so a trailing "%4" stays as it is. "%41" gives
    // 4 * 16 + 1 = 65, "A". The output is not decoded again: "%2541" becomes "%41".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> content) {
  std::string ext = lower(extension_of(path));
  for (const auto& m : kMimeTypes) {
    if (m.ext == ext) return std::string(m.mime);
  }
  return sniff(content);
}

std::optional<std::vector<std::uint8_t>> decompress_asset(const AssetEntry& entry) {
  std::vector<std::uint8_t> out(entry.size);
  std::size_t out_size = out.size();
  // The buffer has exactly the declared size, so longer data fails in the decoder and shorter data
  // fails the size test.
  if (BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &out_size,
                              out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != entry.size) {
    return std::nullopt;
  }
  return out;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view url_path) const {
  std::string_view raw = url_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');

  // For "/docs/" the lookups are "/docs", "/docs.html", "/docs/index.html" and last "/index.html",
  // so an unknown path gets the page shell.
  const AssetEntry* entry = find(path);
  if (entry == nullptr) entry = find(path + ".html");
  if (entry == nullptr) entry = find(path + "/index.html");
  if (entry == nullptr) entry = find("/index.html");
  if (entry == nullptr) return std::nullopt;

  auto body = decompress_asset(*entry);
  if (!body) return std::nullopt;
  ServedAsset served;
  served.path = std::string(entry->path);
  // Uses the path of the entry, not of the request: "/docs" answered by "/docs.html" is typed as
  // HTML.
  served.mime_type = content_type_for(entry->path, *body);
  served.body = std::move(*body);
  return served;
}

}  // namespace quarnel
