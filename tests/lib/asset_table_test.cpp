/*
 * Checks how a request path is turned into a packed asset, which content type it gets, and how
 * percent escapes are decoded. The fixture compresses each asset with Brotli and keeps path,
 * compressed bytes and original size in parallel vectors, from which table() builds the entries.
 * Tests therefore add their assets first, then take the table and call serve on it.
 */
#include "lib/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// A small table built the way the build packs the front end.
class AssetTableTest : public ::testing::Test {
 protected:
  void add(std::string path, std::string content) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // The encoder reads size as the room in the buffer and writes back the bytes used, to which
    // the buffer is then cut.
    size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      out.data()));
    out.resize(size);
    // Held by pointer so that the string object keeps its address when the vector grows.
    paths_.push_back(std::make_unique<std::string>(std::move(path)));
    blobs_.push_back(std::move(out));
    // This is the size before compression; the blob knows only its compressed length.
    sizes_.push_back(content.size());
  }
  // Call it after the last add: the entries are made from what is there now, and an asset added
  // later is not among them.
  AssetTable table() {
    entries_.clear();
    for (size_t i = 0; i < paths_.size(); ++i) {
      entries_.push_back({*paths_[i], blobs_[i], sizes_[i]});
    }
    return AssetTable(entries_);
  }
  std::vector<std::unique_ptr<std::string>> paths_;
  std::vector<std::vector<std::uint8_t>> blobs_;
  std::vector<size_t> sizes_;
  std::vector<AssetEntry> entries_;
};

TEST_F(AssetTableTest, ServesByTheFallbackChain) {
  add("/index.html", "<!doctype html><title>shell</title>");
  add("/about.html", "<html>about</html>");
  add("/docs/index.html", "<html>docs</html>");
  add("/assets/index-abc.js", "console.log(1)");
  add("/a b.css", "body{}");
  AssetTable t = table();
  struct Case {
    const char* request;
    const char* served;
  };
  // Besides the exact path, the name with ".html" and the folder's index.html are found, and
  // whatever matches nothing gets the shell page. So "/about/" loses its slash and ends at
  // "/about.html", while "/missing/route" ends at "/index.html" and is not an error.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/a%20b.css", "/a b.css"},
      {"/missing/route", "/index.html"},
      {"/assets/index-abc.js/", "/assets/index-abc.js"},
  };
  for (const auto& c : cases) {
    auto served = t.serve(c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
  }
  // The body comes back decompressed, equal to what was added.
  auto js = t.serve("/assets/index-abc.js");
  EXPECT_EQ(std::string(js->body.begin(), js->body.end()), "console.log(1)");
}

TEST_F(AssetTableTest, OnlyOneTrailingSlashIsRemoved) {
  add("/index.html", "<!doctype html>");
  add("/docs.html", "<html>docs</html>");
  AssetTable t = table();
  EXPECT_EQ(t.serve("/docs/")->path, "/docs.html");
  // Removing one slash leaves "/docs/", which does not lead to "/docs.html", so the shell is
  // served.
  EXPECT_EQ(t.serve("/docs//")->path, "/index.html");
}

TEST_F(AssetTableTest, ContentTypeByExtensionThenContent) {
  struct Case {
    const char* path;
    std::string content;
    const char* type;
  };
  // A known extension wins over the content and its case does not matter: "/a.GIF" is a GIF though
  // it holds only "x". Without one the first bytes decide. The dot in "/dir.v2/noext" belongs to
  // the folder and is no extension.
  const Case cases[] = {
      {"/index.html", "x", "text/html"},
      {"/a.js", "x", "text/javascript"},
      {"/a.css", "x", "text/css"},
      {"/a.svg", "x", "image/svg+xml"},
      {"/a.png", "x", "image/png"},
      {"/a.GIF", "x", "image/gif"},
      {"/a.json", "{}", "application/json"},
      {"/noext", "\x89PNG\r\n\x1a\nxxxx", "image/png"},
      {"/noext", "  <!DOCTYPE html><p>", "text/html"},
      {"/noext", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"/LICENSE", "plain words\n", "text/plain"},
      {"/blob", std::string("\x00\x01\x02", 3), "application/octet-stream"},
      {"/dir.v2/noext", "plain", "text/plain"},
  };
  for (const auto& c : cases) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.content.data()),
                                        c.content.size());
    EXPECT_EQ(content_type_for(c.path, bytes), c.type) << c.path;
  }
}

TEST(PercentDecodeTest, DecodesValidEscapesOnly) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/%E4%BD%A0"), "/\xE4\xBD\xA0");
  // A percent sign without two hex digits after it stays as it is, and the rest of the path is
  // kept.
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%zz"), "/%zz");
  EXPECT_EQ(percent_decode("/%4"), "/%4");
}

}  // namespace
}  // namespace quarnel
