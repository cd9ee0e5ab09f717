// The byte layout of SFTP version 3 packets: packet types, open flags, file
// attributes, and bounds-checked writers and readers of packet fields. It
// knows nothing of requests in flight or of the stream below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::sftp {

inline constexpr std::uint32_t kProtocolVersion = 3;

namespace packet {
inline constexpr std::uint8_t kInit = 1;
inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::uint8_t kOpen = 3;
inline constexpr std::uint8_t kClose = 4;
inline constexpr std::uint8_t kRead = 5;
inline constexpr std::uint8_t kWrite = 6;
inline constexpr std::uint8_t kFstat = 8;
inline constexpr std::uint8_t kOpendir = 11;
inline constexpr std::uint8_t kReaddir = 12;
inline constexpr std::uint8_t kRealpath = 16;
inline constexpr std::uint8_t kStat = 17;
inline constexpr std::uint8_t kStatus = 101;
inline constexpr std::uint8_t kHandle = 102;
inline constexpr std::uint8_t kData = 103;
inline constexpr std::uint8_t kName = 104;
inline constexpr std::uint8_t kAttrs = 105;
inline constexpr std::uint8_t kExtended = 200;
inline constexpr std::uint8_t kExtendedReply = 201;
}  // namespace packet

namespace status {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kEof = 1;
inline constexpr std::uint32_t kNoSuchFile = 2;
inline constexpr std::uint32_t kFailure = 4;
}  // namespace status

namespace open_flag {
inline constexpr std::uint32_t kRead = 0x01;
inline constexpr std::uint32_t kWrite = 0x02;
inline constexpr std::uint32_t kAppend = 0x04;
inline constexpr std::uint32_t kCreate = 0x08;
inline constexpr std::uint32_t kTruncate = 0x10;
}  // namespace open_flag

namespace attr_flag {
inline constexpr std::uint32_t kSize = 0x01;
inline constexpr std::uint32_t kUidGid = 0x02;
inline constexpr std::uint32_t kPermissions = 0x04;
inline constexpr std::uint32_t kAcModTime = 0x08;
inline constexpr std::uint32_t kExtended = 0x80000000u;
}  // namespace attr_flag

inline constexpr std::uint32_t kFileTypeMask = 0170000;
inline constexpr std::uint32_t kDirectoryType = 0040000;
inline constexpr std::uint32_t kSymlinkType = 0120000;

// The attributes of version 3; each group is present only when its flag was.
struct FileAttrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid, gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime, mtime;

  // Permissions present and of the directory type.
  bool is_dir() const { return permissions && (*permissions & kFileTypeMask) == kDirectoryType; }
  bool is_link() const { return permissions && (*permissions & kFileTypeMask) == kSymlinkType; }
};

// Builds one packet: the length prefix, the type and, for requests, a request
// id slot that the client fills in when it sends the packet.
class PacketWriter {
 public:
  explicit PacketWriter(std::uint8_t type, bool with_id = true);

  PacketWriter& u8(std::uint8_t v);
  PacketWriter& u32(std::uint32_t v);
  PacketWriter& u64(std::uint64_t v);
  PacketWriter& str(std::string_view s);
  PacketWriter& bytes(std::span<const std::uint8_t> s);
  PacketWriter& empty_attrs() { return u32(0); }
  PacketWriter& attrs(const FileAttrs& a);

  void set_id(std::uint32_t id);
  // The finished packet with its length prefix.
  std::vector<std::uint8_t> finish();
  std::size_t size() const { return buf_.size(); }

 private:
  std::vector<std::uint8_t> buf_;
};

// Reads the fields of one packet body; every read is bounds-checked and a
// failed read leaves the reader failed, so callers test ok() once at the end.
class PacketReader {
 public:
  explicit PacketReader(std::span<const std::uint8_t> body) : data_(body) {}

  std::uint8_t u8();
  std::uint32_t u32();
  std::uint64_t u64();
  std::string str();
  // A string field as a view into the packet, valid while the packet lives.
  std::span<const std::uint8_t> bytes();
  FileAttrs attrs();

  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

 private:
  bool take(std::size_t n);
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace quarnel::sftp
