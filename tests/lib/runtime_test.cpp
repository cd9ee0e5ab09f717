// The runtime at the end of a test process: runtime_exit_probe leaves every
// worker busy when its tests end and must exit cleanly all the same, with no
// sanitizer report and no call into a destroyed object. A worker still
// running then crashes or hangs the exit now and then, so the probe runs a
// few times.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace quarnel {
namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome run_probe() {
  Outcome out;
  // Bounded: a worker that crashed during the exit can leave it hanging.
  FILE* p = ::popen("timeout 60 " QUARNEL_RUNTIME_EXIT_PROBE " 2>&1", "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.output.append(buf, n);
  out.status = ::pclose(p);
  return out;
}

TEST(Runtime, ATestProcessEndsWithNoWorkerStillRunning) {
  for (int i = 0; i < 5; ++i) {
    Outcome o = run_probe();
    ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0)
        << "run " << i << ", status " << o.status << ":\n"
        << o.output;
    for (const char* report : {"Sanitizer", "runtime error", "pure virtual"}) {
      EXPECT_EQ(o.output.find(report), std::string::npos) << "run " << i << ":\n" << o.output;
    }
  }
}

}  // namespace
}  // namespace quarnel
