// main() of the test programs whose peers are copies of themselves
// (peerprocess.h).
#include <gtest/gtest.h>

#include "peerprocess.h"

namespace xbase_test {

int peerMain(int argc, char** argv) {
#ifdef _WIN32
  const Args line = commandLine();
#else
  const Args line(argv, argv + argc);
#endif
  if (line.size() >= 3 && line[1] == "--peer") {
    const auto role = peerRoles().find(line[2]);
    if (role == peerRoles().end()) return 64;
    return runRole(role->second, Args(line.begin() + 3, line.end()));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace xbase_test

int main(int argc, char** argv) { return xbase_test::peerMain(argc, argv); }
