// The graphics session through the runtime's inspection function, and the
// console reset on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../src/frame/graphics.h"
#include "tavrelo.h"

namespace {

using tavrelo::graphics::inspect_screen;

void expect_magenta_session() {
  int w = 0, h = 0, depth = 0;
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(inspect_screen(w, h, depth, px));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(depth, 32);
  EXPECT_EQ(px, std::vector<std::uint32_t>(4, 0xFFFF00FFu));
}

TEST(Session, InitOpensMagentaSurfaceAndCloseReleasesIt) {
  gfxInit();
  expect_magenta_session();
  gfxInit();  // replaces the session
  expect_magenta_session();
  gfxClose();
  int w, h, d;
  std::vector<std::uint32_t> px;
  EXPECT_FALSE(inspect_screen(w, h, d, px));
  gfxClose();  // without a session: nothing to release
  EXPECT_FALSE(inspect_screen(w, h, d, px));
}

TEST(Session, FloodFillStopsAtTheBorderColour) {
  using namespace tavrelo::graphics;
  auto pixels = [] {
    int w, h, d;
    std::vector<std::uint32_t> px;
    EXPECT_TRUE(inspect_screen(w, h, d, px));
    return px;
  };
  const std::uint32_t black = 0xFF000000u, green = 0xFF00FF00u, red = 0xFFFF0000u;
  ASSERT_EQ(open_screen(4, 3, 32, 1, kWindowless, 0), 0);
  EXPECT_EQ(pixels(), std::vector<std::uint32_t>(12, black));
  // Start on the border colour: nothing to fill.
  ASSERT_EQ(flood_fill(nullptr, 1.0f, 1.0f, green, black, "", 0, kFillAbsolute), 0);
  EXPECT_EQ(pixels(), std::vector<std::uint32_t>(12, black));
  // A fill colour other than the border: the whole connected region, and
  // the walk ends.
  ASSERT_EQ(flood_fill(nullptr, 3.0f, 2.0f, green, red, "", 0, kFillAbsolute), 0);
  EXPECT_EQ(pixels(), std::vector<std::uint32_t>(12, green));
  // No border given: the border is the fill colour, so filling green with
  // green changes nothing, and red fills everything.
  ASSERT_EQ(flood_fill(nullptr, 0.0f, 0.0f, red, 0, "", 0, kFillNoBorder | kFillAbsolute), 0);
  EXPECT_EQ(pixels(), std::vector<std::uint32_t>(12, red));
  // Outside the view, a pattern fill, relative coordinates or other flags:
  // refused, nothing changes.
  EXPECT_NE(flood_fill(nullptr, 4.0f, 0.0f, green, 0, "", 0, kFillNoBorder | kFillAbsolute), 0);
  EXPECT_NE(flood_fill(nullptr, -0.5f, 0.0f, green, 0, "", 0, kFillNoBorder | kFillAbsolute), 0);
  EXPECT_NE(flood_fill(nullptr, 0.0f, 0.0f, green, 0, "x", 1, kFillNoBorder | kFillAbsolute), 0);
  EXPECT_NE(flood_fill(nullptr, 0.0f, 0.0f, green, 0, "", 0, kFillNoBorder), 0);
  EXPECT_NE(flood_fill(nullptr, 0.0f, 0.0f, green, 0, "", 0, 0x80000000u | kFillNoBorder | kFillAbsolute), 0);
  EXPECT_EQ(pixels(), std::vector<std::uint32_t>(12, red));
  // Only the session's kind of screen opens.
  EXPECT_NE(open_screen(4, 3, 32, 2, kWindowless, 0), 0);
  EXPECT_NE(open_screen(4, 3, 16, 1, kWindowless, 0), 0);
  EXPECT_NE(open_screen(4, 3, 32, 1, 0, 0), 0);
  set_screen_mode(0, 8, 0, 0, 0);
}

// Runs f with standard output on `fd`, restoring it afterwards.
template <class F>
void with_stdout(int fd, F f) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  f();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

TEST(Session, CloseResetsATerminalTo80By25AndClearsIt) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  with_stdout(slave, [] {
    gfxInit();
    gfxClose();
  });
  char buf[256];
  const ssize_t n = read(master, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "\x1b[8;25;80t\x1b[H\x1b[2J\x1b[3J");
  close(slave);
  close(master);
}

TEST(Session, NothingWrittenToARedirectedStandardOutput) {
  char path[] = "/tmp/tavrelo-stdout-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  with_stdout(fd, [] {
    gfxInit();
    gfxClose();
    gfxClose();
  });
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
  close(fd);
  unlink(path);
}

}  // namespace
