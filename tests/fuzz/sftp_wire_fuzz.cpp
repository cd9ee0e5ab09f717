// The SFTP packet readers on any packet body. The first byte picks the
// order of field reads; the rest is the body. Reads never leave the body, a
// failed reader stays failed, and attributes that read back are written and
// read again unchanged. The body as a whole answer goes through the
// client's status interpretation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sftp/sftp_client.h"
#include "sftp/sftp_wire.h"

namespace {

using quarnel::sftp::FileAttrs;
using quarnel::sftp::PacketReader;
using quarnel::sftp::PacketWriter;

bool same(const FileAttrs& a, const FileAttrs& b) {
  return a.size == b.size && a.uid == b.uid && a.gid == b.gid && a.permissions == b.permissions &&
         a.atime == b.atime && a.mtime == b.mtime;
}

void check_attrs_round_trip(const FileAttrs& attrs) {
  std::vector<std::uint8_t> packet = PacketWriter(105, false).attrs(attrs).finish();
  PacketReader again(std::span(packet).subspan(5));
  const FileAttrs read = again.attrs();
  if (!again.ok() || !again.at_end() || !same(read, attrs)) std::abort();
}

void read_fields(std::uint8_t order, std::span<const std::uint8_t> body) {
  PacketReader r(body);
  for (int step = 0; step < 4; ++step) {
    const std::size_t before = r.remaining();
    switch ((order >> (2 * step)) & 3) {
      case 0:
        (void)r.u32();
        break;
      case 1: {
        auto field = r.bytes();
        if (!field.empty() && (field.data() < body.data() ||
                               field.data() + field.size() > body.data() + body.size())) {
          std::abort();
        }
        break;
      }
      case 2: {
        const FileAttrs attrs = r.attrs();
        if (r.ok()) check_attrs_round_trip(attrs);
        break;
      }
      default:
        (void)r.u64();
        (void)r.str();
    }
    if (r.remaining() > before || (!r.ok() && r.remaining() != 0)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  read_fields(data[0], std::span(data + 1, size - 1));
  if (size >= 5) {
    const quarnel::sftp::Reply reply{std::vector<std::uint8_t>(data, data + size)};
    (void)quarnel::sftp::SftpClient::expect_ok(reply);
    (void)quarnel::sftp::SftpClient::reply_error(reply);
  }
  return 0;
}
