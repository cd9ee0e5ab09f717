// The page-request path of the custom scheme (any bytes WebKit could hand
// over) against a small table packed the way the build packs the front end.
// Every request is answered with one of the table's files, and decoding
// never lengthens a path.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/asset_table.h"

namespace {

struct File {
  std::string_view path;
  std::string_view content;
};

constexpr File kFiles[] = {
    {"/index.html", "<!doctype html><title>shell</title>"},
    {"/about.html", "<html>about</html>"},
    {"/docs/index.html", "<html>docs</html>"},
    {"/assets/index-abc.js", "console.log(1)"},
    {"/a b.css", "body{}"},
    {"/icon", "\x89PNG\r\n\x1a\n"},
};

std::vector<std::uint8_t> compress(std::string_view content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                             out.data())) {
    std::abort();
  }
  out.resize(size);
  return out;
}

const quarnel::AssetTable& table() {
  static const auto* blobs = [] {
    auto* out = new std::vector<std::vector<std::uint8_t>>();
    for (const File& f : kFiles) out->push_back(compress(f.content));
    return out;
  }();
  static const auto* entries = [] {
    auto* out = new std::vector<quarnel::AssetEntry>();
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
      out->push_back({kFiles[i].path, (*blobs)[i], kFiles[i].content.size()});
    }
    return out;
  }();
  static const auto* assets = new quarnel::AssetTable(*entries);
  return *assets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  if (quarnel::percent_decode(path).size() > path.size()) std::abort();
  auto served = table().serve(path);
  if (!served || table().find(served->path) == nullptr || served->mime_type.empty()) std::abort();
  (void)quarnel::content_type_for(path, std::span(data, size));
  return 0;
}
