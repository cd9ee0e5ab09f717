// Memory figures of the test process, for tests and benchmarks that print
// or bound them.
#pragma once

#include <fstream>
#include <string>

namespace quarnel::test {

// The process's peak resident size so far, in MiB.
inline long peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

}  // namespace quarnel::test
