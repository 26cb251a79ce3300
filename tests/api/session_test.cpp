// The graphics session as a host sees it: calls in any order return
// normally, and the image operations give the same bytes with a session
// open as without.
#include <gtest/gtest.h>

#include <vector>

#include "../support/images.h"
#include "tavrelo.h"

namespace {

std::vector<std::uint8_t> run_some(std::vector<std::uint8_t> p) {
  const float g = 2.2f, c = 1.5f;
  gfxGamma(&g, p.data(), 10, 10, 3);
  gfxContrast(&c, p.data(), 10, 10, 3);
  gfxGrayscale(p.data(), 10, 10, 3, 1);
  gfxDespeckleCrude(p.data(), 10, 10, 3, 130);
  return p;
}

// Closing without a session, opening twice, closing twice: every call
// returns, and the operations give the same bytes in each state.
TEST(Session, ImageOperationsIgnoreTheSession) {
  const auto img = test::random_bytes(300, 5);
  gfxClose();
  const auto without = run_some(img);
  gfxInit();
  EXPECT_EQ(run_some(img), without);
  gfxInit();
  EXPECT_EQ(run_some(img), without);
  gfxClose();
  gfxClose();
  EXPECT_EQ(run_some(img), without);
}

}  // namespace
