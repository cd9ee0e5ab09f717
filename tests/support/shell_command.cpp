/*
 * Runs command lines through popen; the output is read to its end before pclose waits, since a
 * child blocked on a full pipe would never exit.
 */
#include "support/shell_command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace quarnel::test {

namespace {

// Reads the pipe to its end and closes it; the status pclose gave.
int drain(FILE* p, std::string& text) {
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  return ::pclose(p);
}

}  // namespace

int run_command(const std::string& command, std::string* out) {
  std::string full = command + " 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  int status = drain(p, text);
  if (out != nullptr) *out = text;
  // A command that exits with 3 gives 3; one whose shell was killed by a signal gives -1, like a
  // failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string command_output(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string text;
  (void)drain(p, text);
  return text;
}

}  // namespace quarnel::test
