#include "files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "files/descriptor.h"
#include "lib/unicode_text.h"

namespace quarnel {

namespace {

// ".<name><suffix>", appended (GCC 12: see the root CMakeLists.txt).
std::string temp_name(const std::filesystem::path& target, const char* suffix) {
  std::string name = ".";
  name.append(target.filename().string());
  name.append(suffix);
  return name;
}

// A fresh, exclusive temporary file next to the target: ".<name>.<random>.tmp".
// Leading dot and the suffix keep it apart from the real files.
Result<std::pair<int, std::filesystem::path>, int> create_temp(
    const std::filesystem::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
    std::filesystem::path temp = target.parent_path() / temp_name(target, suffix);
    // 0666 before the umask, as a plain file creation would get.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair<int, std::filesystem::path>{fd, temp};
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

// Makes the rename itself durable. Best effort: some file systems refuse
// to sync a folder, and the data is already safe in the renamed file.
void sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

}  // namespace

AppResult<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(AppError::io_errno(errno));
  std::string content;
  if (int err = read_to_end(fd.get(), content); err != 0) return fail(AppError::io_errno(err));
  return content;
}

AppResult<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path) {
  // The link itself is looked at: a link to nowhere is there, and reading it
  // then fails.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(AppError::io_errno(errno));
  }
  auto text = read_text_file(path);
  if (!text) return fail(std::move(text).error());
  return std::optional<std::string>(std::move(text).value());
}

AppResult<std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return fail(std::move(text).error());
  if (!is_valid_utf8(*text)) return fail(AppError::io("stream did not contain valid UTF-8"));
  return text;
}

AppResult<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  auto temp = create_temp(path);
  if (!temp) return fail(AppError::io_errno(temp.error()));
  UniqueFd fd(temp->first);
  const std::filesystem::path temp_path = temp->second;
  int err = write_all(fd.get(), content.data(), content.size());
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (int close_err = fd.close_now(); err == 0) err = close_err;
  if (err == 0 && ::rename(temp_path.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp_path.c_str());
    return fail(AppError::io_errno(err));
  }
  sync_folder(path.parent_path());
  return Unit{};
}

}  // namespace quarnel
