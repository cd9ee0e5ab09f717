// File contents for tests: whole-file reads and writes, deterministic
// pseudo-random content, and a file's SHA-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnel::test {

// The whole file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file's content.
void write_file(const std::filesystem::path& path, const std::string& content);

// Deterministic pseudo-random content.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed);
void write_pattern_file(const std::filesystem::path& path, std::uint64_t size, std::uint32_t seed);
// SHA-256 of a file, as hex.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace quarnel::test
