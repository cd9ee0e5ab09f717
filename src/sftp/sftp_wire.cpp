#include "sftp/sftp_wire.h"

namespace quarnel::sftp {

PacketWriter::PacketWriter(std::uint8_t type, bool with_id) {
  buf_.reserve(64);
  buf_.resize(4);
  buf_.push_back(type);
  if (with_id) buf_.resize(9);
}

PacketWriter& PacketWriter::u8(std::uint8_t v) {
  buf_.push_back(v);
  return *this;
}

PacketWriter& PacketWriter::u32(std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    buf_.push_back(static_cast<std::uint8_t>(v >> shift));
  return *this;
}

PacketWriter& PacketWriter::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v >> 32));
  return u32(static_cast<std::uint32_t>(v));
}

PacketWriter& PacketWriter::str(std::string_view s) {
  return bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

PacketWriter& PacketWriter::bytes(std::span<const std::uint8_t> s) {
  u32(static_cast<std::uint32_t>(s.size()));
  buf_.insert(buf_.end(), s.begin(), s.end());
  return *this;
}

PacketWriter& PacketWriter::attrs(const FileAttrs& a) {
  std::uint32_t flags = 0;
  if (a.size) flags |= attr_flag::kSize;
  if (a.uid && a.gid) flags |= attr_flag::kUidGid;
  if (a.permissions) flags |= attr_flag::kPermissions;
  if (a.atime && a.mtime) flags |= attr_flag::kAcModTime;
  u32(flags);
  if (flags & attr_flag::kSize) u64(*a.size);
  if (flags & attr_flag::kUidGid) u32(*a.uid).u32(*a.gid);
  if (flags & attr_flag::kPermissions) u32(*a.permissions);
  if (flags & attr_flag::kAcModTime) u32(*a.atime).u32(*a.mtime);
  return *this;
}

void PacketWriter::set_id(std::uint32_t id) {
  for (int i = 0; i < 4; ++i) buf_[5 + i] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
}

std::vector<std::uint8_t> PacketWriter::finish() {
  auto len = static_cast<std::uint32_t>(buf_.size() - 4);
  for (int i = 0; i < 4; ++i) buf_[i] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
  return std::move(buf_);
}

bool PacketReader::take(std::size_t n) {
  if (!ok_ || data_.size() - pos_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}

std::uint8_t PacketReader::u8() {
  if (!take(1)) return 0;
  return data_[pos_++];
}

std::uint32_t PacketReader::u32() {
  if (!take(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | data_[pos_++];
  return v;
}

std::uint64_t PacketReader::u64() {
  std::uint64_t hi = u32();
  return (hi << 32) | u32();
}

std::span<const std::uint8_t> PacketReader::bytes() {
  std::uint32_t n = u32();
  if (!take(n)) return {};
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::string PacketReader::str() {
  auto b = bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

FileAttrs PacketReader::attrs() {
  FileAttrs a;
  std::uint32_t flags = u32();
  if (flags & attr_flag::kSize) a.size = u64();
  if (flags & attr_flag::kUidGid) {
    a.uid = u32();
    a.gid = u32();
  }
  if (flags & attr_flag::kPermissions) a.permissions = u32();
  if (flags & attr_flag::kAcModTime) {
    a.atime = u32();
    a.mtime = u32();
  }
  if (flags & attr_flag::kExtended) {
    std::uint32_t count = u32();
    for (std::uint32_t i = 0; i < count && ok_; ++i) {
      bytes();
      bytes();
    }
  }
  return a;
}

}  // namespace quarnel::sftp
