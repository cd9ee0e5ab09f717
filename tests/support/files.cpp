/*
 * Reads, writes and hashes whole files for tests, and generates repeatable content. The same size
 * and seed give the same bytes, so a large file can be made block by block and compared by its
 * SHA-256.
 */
#include "support/files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quarnel::test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  // The seed changes only the low 32 bits, so the state never starts at zero, where the xorshift
  // steps would stay stuck.
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

void write_pattern_file(const fs::path& path, std::uint64_t size, std::uint32_t seed) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  const std::size_t block = 1 << 20;
  std::uint32_t round = 0;
  while (size > 0) {
    // Each block gets its own seed: seed 1 gives 7919, 7920 and so on. A full block is generated
    // even when only its first n bytes are written.
    auto bytes = pattern_bytes(block, seed * 7919u + round++);
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, block));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

std::string file_sha256(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and fails the stream, but its bytes still count.
    if (f.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(f.gcount()));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

}  // namespace quarnel::test
