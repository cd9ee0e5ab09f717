// Whole-file reads and one-step replacement of the small JSON files in the
// per-user folder. Knows nothing of what the files hold.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"

namespace quarnel {

// The whole content of a file; an Io error with the operating system's text
// when it cannot be opened or read (a folder of that name included).
AppResult<std::string> read_whole_file(const std::filesystem::path& path);

// The whole content of a per-user file that may not have been written yet,
// as UTF-8 text: none when nothing exists at the path. Every other failure is
// an Io error: a link to nowhere or to itself, a file where a folder of the
// path should be, a folder in place of the file, a failed read, or content
// that is not valid UTF-8 ("stream did not contain valid UTF-8"). A file that
// could not be read is thus never taken for a missing one and written over.
AppResult<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path);

// The whole content of a file as UTF-8 text: an Io error when it cannot be
// read or is not valid UTF-8 ("stream did not contain valid UTF-8").
AppResult<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file's content in one step: the bytes go to a new temporary
// file in the same folder, which is flushed to disk and then renamed over
// the old file. A concurrent reader sees the old or the new content, never a
// part of it, and a crash mid-write leaves the old file as it was. The folder
// must exist. A failure is an Io error and leaves no temporary file behind.
AppResult<Unit> write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace quarnel
