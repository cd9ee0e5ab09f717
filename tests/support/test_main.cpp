// The main of the test executables that use the runtime: once every test has
// run, the runtime's threads are stopped and joined before main returns, so
// none of them still runs while the process destroys its statics (the error
// categories among them).
#include <gtest/gtest.h>

#include "lib/runtime.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  quarnel::Runtime::shutdown();
  return status;
}
