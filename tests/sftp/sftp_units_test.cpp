// The parts of the SFTP commands that need no server: the entry order and
// the JSON form of listings, the upload's file name and remote path, the
// client's error texts and the attribute layout.
#include <gtest/gtest.h>

#include "sftp/local_file.h"
#include "sftp/sftp_error.h"
#include "sftp/sftp_listing.h"
#include "sftp/sftp_transfer.h"
#include "sftp/sftp_wire.h"

namespace quarnel::sftp {
namespace {

SftpEntry dir(std::string n) { return {std::move(n), true, 0, std::nullopt}; }
SftpEntry file(std::string n) { return {std::move(n), false, 0, std::nullopt}; }

std::vector<std::string> names(const std::vector<SftpEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.name);
  return out;
}

TEST(SftpEntryOrder, DirectoriesFirstThenCaseInsensitiveNames) {
  std::vector<SftpEntry> v = {file("B.txt"), dir("b"), file("a.txt"), dir("A")};
  sort_entries(v);
  EXPECT_EQ(names(v), (std::vector<std::string>{"A", "b", "a.txt", "B.txt"}));
}

TEST(SftpEntryOrder, ComparesLowerCasedUtf8BytesWithPrefixFirst) {
  // "ä" (C3 A4) sorts after every ASCII letter; "ab" after its prefix "a";
  // "É" lower-cases to "é" and sorts beside it, after "f".
  std::vector<SftpEntry> v = {file("ä"), file("ab"), file("É1"), file("f"), file("A"), file("é0")};
  sort_entries(v);
  EXPECT_EQ(names(v), (std::vector<std::string>{"A", "ab", "f", "ä", "é0", "É1"}));
}

TEST(SftpEntryOrder, NamesEqualAfterLowerCasingKeepTheServersOrder) {
  std::vector<SftpEntry> v = {file("readme"), file("README"), file("ReadMe"), dir("x")};
  sort_entries(v);
  EXPECT_EQ(names(v), (std::vector<std::string>{"x", "readme", "README", "ReadMe"}));
  std::vector<SftpEntry> w = {file("README"), file("readme")};
  sort_entries(w);
  EXPECT_EQ(names(w), (std::vector<std::string>{"README", "readme"}));
}

TEST(SftpEntryOrder, UsesTheFullLowerCaseMappingWithFinalSigma) {
  EXPECT_EQ(lower_case_name("ΟΔΟΣ"), "οδος");    // the last sigma is the final form
  EXPECT_EQ(lower_case_name("İ"), "i\xCC\x87");  // full mapping: i + combining dot
  EXPECT_EQ(lower_case_name("ABC.TXT"), "abc.txt");
  // "ς" (CF 82) sorts before "σ" (CF 83): the final sigma decides the order.
  std::vector<SftpEntry> v = {file("ΟΔΟΣA"), file("ΟΔΟΣ")};
  sort_entries(v);
  EXPECT_EQ(names(v), (std::vector<std::string>{"ΟΔΟΣ", "ΟΔΟΣA"}));
}

TEST(SftpEntryOrder, AsciiNamesLowerCaseAsTheFullMappingDoes) {
  // An ASCII name takes a shortcut; one "é" more sends it through the full
  // mapping. Both must agree on every ASCII character.
  for (int c = 1; c < 0x80; ++c) {
    const std::string ascii(1, static_cast<char>(c));
    EXPECT_EQ(lower_case_name(ascii + "\xC3\xA9"), lower_case_name(ascii) + "\xC3\xA9") << c;
  }
}

TEST(SftpListingJson, KeysInOrderAndAbsentTimeAsNull) {
  SftpListing l;
  l.path = "/home/u";
  l.entries = {{"notes", true, 4096, 1700000000}, {"a b", false, 0, std::nullopt}};
  EXPECT_EQ(
      to_json_text(l),
      R"({"path":"/home/u","entries":[{"name":"notes","isDir":true,"size":4096,)"
      R"("modifiedUnix":1700000000},{"name":"a b","isDir":false,"size":0,"modifiedUnix":null}]})");
  EXPECT_EQ(to_json_text(SftpListing{"/", {}}), R"({"path":"/","entries":[]})");
}

// An expected JSON text with each "\ufffd" written as U+FFFD's bytes, as the
// writer puts it (it escapes nothing it need not).
std::string with_fffd(std::string text) {
  for (std::size_t at; (at = text.find("\\ufffd")) != std::string::npos;) {
    text.replace(at, 6, "\xEF\xBF\xBD");
  }
  return text;
}

TEST(SftpListingJson, NamesAndPathsThatAreNotUtf8CarryTheirBytes) {
  // Latin-1, a UTF-8 name that really holds U+FFFD (it stays text alone), a
  // GBK name, and an encoded surrogate (ill-formed in UTF-8).
  SftpListing l;
  l.path = "/srv/caf\xE9";
  l.entries = {file("r\xE9sum\xE9.txt"), file("d\xEF\xBF\xBDj.txt"), file("\xD6\xD0.txt"),
               file("\xED\xB3\xA9")};
  EXPECT_EQ(
      to_json_text(l),
      with_fffd(R"({"path":"/srv/caf\ufffd","entries":[)"
                R"({"name":"r\ufffdsum\ufffd.txt","isDir":false,"size":0,"modifiedUnix":null,)"
                R"("nameBytes":[114,233,115,117,109,233,46,116,120,116]},)"
                R"({"name":"d\ufffdj.txt","isDir":false,"size":0,"modifiedUnix":null},)"
                R"({"name":"\ufffd\ufffd.txt","isDir":false,"size":0,"modifiedUnix":null,)"
                R"("nameBytes":[214,208,46,116,120,116]},)"
                R"({"name":"\ufffd\ufffd\ufffd","isDir":false,"size":0,"modifiedUnix":null,)"
                R"("nameBytes":[237,179,169]}],"pathBytes":[47,115,114,118,47,99,97,102,233]})"));

  struct Case {
    std::string path;
    std::string json;
  };
  const Case resolved[] = {
      {"/home/u", R"("/home/u")"},
      {"/d\xEF\xBF\xBDj", R"("/d\ufffdj")"},
      {"/caf\xE9", R"({"path":"/caf\ufffd","pathBytes":[47,99,97,102,233]})"},
  };
  for (const Case& c : resolved) EXPECT_EQ(path_json_text(c.path), with_fffd(c.json)) << c.json;
}

TEST(SftpListingJson, EntriesFollowTheAttributeRules) {
  DirEntry bare{"x", {}};
  EXPECT_EQ(to_json_text(to_entry(bare)),
            R"({"name":"x","isDir":false,"size":0,"modifiedUnix":null})");
  DirEntry d{"d", {}};
  d.attrs.permissions = 040755;
  d.attrs.size = 4096;
  d.attrs.atime = 1;
  d.attrs.mtime = 4294967295u;
  EXPECT_EQ(to_json_text(to_entry(d)),
            R"({"name":"d","isDir":true,"size":4096,"modifiedUnix":4294967295})");
  DirEntry link{"l", {}};
  link.attrs.permissions = 0120777;  // a symbolic link is not a directory
  EXPECT_FALSE(to_entry(link).is_dir);
}

TEST(UploadFileName, LastComponentOrNone) {
  struct Case {
    const char* path;
    bool windows;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/home/u/a.txt", false, "a.txt"},
      {"a.txt", false, "a.txt"},
      {"dir/sub/", false, "sub"},
      {"dir/sub/.", false, "sub"},
      {"", false, std::nullopt},
      {"/", false, std::nullopt},
      {"///", false, std::nullopt},
      {".", false, std::nullopt},
      {"dir/..", false, std::nullopt},
      {"..", false, std::nullopt},
      {"dir/bad\xff", false, std::nullopt},
      {"dir/\xC0\xAF", false, std::nullopt},  // overlong "/"
      {"dir\\name", false, "dir\\name"},      // a backslash is a plain character here
      {"C:\\", true, std::nullopt},
      {"C:", true, std::nullopt},
      {"\\", true, std::nullopt},
      {"C:\\Users\\u\\doc.pdf", true, "doc.pdf"},
      {"C:/Users/u/doc.pdf", true, "doc.pdf"},
      {"folder\\..", true, std::nullopt},
      {"D:notes.txt", true, "notes.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_file_name(c.path, c.windows), c.name) << c.path;
  }
}

TEST(UploadRemotePath, TrailingSlashesFoldToOne) {
  struct Case {
    const char* dir;
    const char* path;
  };
  const Case cases[] = {
      {"/srv/up", "/srv/up/f.txt"},
      {"/srv/up///", "/srv/up/f.txt"},
      {"", "/f.txt"},
      {"/", "/f.txt"},
      {"docs", "docs/f.txt"},
      {"docs/", "docs/f.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(upload_remote_path(c.dir, "f.txt"), c.path) << c.dir;
}

TEST(SftpErrorText, DisplayTextsOfTheClient) {
  EXPECT_EQ(SftpError::status(2, "No such file").text(), "No such file: No such file");
  EXPECT_EQ(SftpError::status(3, "denied here").text(), "Permission denied: denied here");
  EXPECT_EQ(SftpError::io("broken pipe").text(), "I/O: broken pipe");
  EXPECT_EQ(SftpError::timeout().text(), "Timeout");
  EXPECT_EQ(SftpError::limit("Handle limit reached").text(),
            "Limit exceeded: Handle limit reached");
  EXPECT_EQ(SftpError::unexpected_packet().text(), "Unexpected packet");
  EXPECT_EQ(SftpError::other("packet too long").text(), "packet too long");
  const char* names[] = {
      "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported"};
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(sftp_status_name(i), names[i]);
}

TEST(SftpWire, AttributesRoundTripAndTruncationFails) {
  FileAttrs a;
  a.size = 1ull << 40;
  a.uid = 1000;
  a.gid = 1000;
  a.permissions = 0100644;
  a.atime = 5;
  a.mtime = 6;
  PacketWriter w(packet::kAttrs);
  w.attrs(a);
  auto bytes = w.finish();
  PacketReader r(std::span<const std::uint8_t>(bytes).subspan(9));
  FileAttrs b = r.attrs();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(b.size, a.size);
  EXPECT_EQ(b.permissions, a.permissions);
  EXPECT_EQ(b.mtime, a.mtime);
  PacketReader cut(std::span<const std::uint8_t>(bytes).subspan(9, 10));
  cut.attrs();
  EXPECT_FALSE(cut.ok());
}

}  // namespace
}  // namespace quarnel::sftp
