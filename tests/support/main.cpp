// Test entry: reference floating-point modes on the main thread, and depth
// warnings captured before any test runs.
#include <gtest/gtest.h>

#include <cstdio>

#include "fpu_modes.h"
#include "warning_spy.h"

int main(int argc, char** argv) {
  test::set_reference_modes();
  if (!test::install_warning_hook()) {
    std::fprintf(stderr, "cannot capture depth warnings\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
