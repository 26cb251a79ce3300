// Test entry: reference floating-point modes on the main thread, depth
// warnings captured before any test runs, and the instruction-set levels.
#include <gtest/gtest.h>

#include <cstdio>

#include "fpu_modes.h"
#include "levels.h"
#include "warning_spy.h"

int main(int argc, char** argv) {
  test::set_reference_modes();
  if (!test::install_warning_hook()) {
    std::fprintf(stderr, "cannot capture depth warnings\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (!test::prepare_levels()) return 2;
  return RUN_ALL_TESTS();
}
