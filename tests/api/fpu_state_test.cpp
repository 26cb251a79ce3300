// Every export gives the reference bytes whatever floating-point modes the
// calling thread holds, and leaves those modes as it found them.
#include <gtest/gtest.h>

#include <thread>

#include "../support/fpu_modes.h"
#include "../support/images.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs every operation with values that sit on rounding ties.
Bytes run_all() {
  Bytes out;
  const float reals[] = {2.2f, -1.0f, 1.5f, 0.5f, 1e-3f};
  const Bytes ramp = test::ramp(3 * 87);
  for (float r : reals) {
    Bytes a = ramp, b = ramp, c = ramp;
    gfxGamma(&r, a.data(), 87, 1, 3);
    gfxContrast(&r, b.data(), 87, 1, 3);
    gfxWindow(&r, 1, c.data(), 87, 1, 3);
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), c.begin(), c.end());
  }
  Bytes d = ramp;
  gfxBrightness(-17, d.data(), 87, 1, 3);
  out.insert(out.end(), d.begin(), d.end());
  return out;
}

struct Modes {
  const char* name;
  std::uint16_t x87;
  std::uint32_t mxcsr;
};

// 53-bit precision with rounding toward zero (what common Windows hosts run
// is 53-bit to nearest), 24-bit rounding up, 64-bit rounding down; MXCSR
// toward zero or up with flush to zero, and one with an exception unmasked.
const Modes kModes[] = {
    {"p53_toward_zero", 0x0E7F, 0x7F80},
    {"p53_nearest", 0x027F, 0x1F80},
    {"p24_up", 0x087F, 0x5F80 | 0x8040},
    {"p64_down", 0x077F, 0x3F80},
    {"invalid_unmasked", 0x037E, 0x1F80},
};

TEST(FpuState, SameBytesAndModesKeptOnThreadsWithOtherModes) {
  const Bytes want = run_all();
  for (const Modes& m : kModes) {
    Bytes got;
    std::uint16_t cw_after = 0;
    std::uint32_t csr_after = 0;
    std::thread t([&] {
      test::set_x87_control(m.x87);
      test::set_mxcsr(m.mxcsr);
      got = run_all();
      cw_after = test::x87_control();
      csr_after = test::mxcsr() & ~0x3Fu;  // the sticky flags are not modes
      test::set_reference_modes();
    });
    t.join();
    EXPECT_EQ(got, want) << m.name;
    EXPECT_EQ(cw_after, m.x87) << m.name;
    EXPECT_EQ(csr_after, m.mxcsr & ~0x3Fu) << m.name;
  }
}

// The exception flags are state too: a call must not hand the caller a flag
// that its own arithmetic raised (an inexact result, say), in either unit.
// Every export, on images where vector paths and their tails both run.
TEST(FpuState, NoCallLeavesAFlagRaised) {
  const Bytes img = test::random_bytes(40 * 9 * 3, 77);
  const float g = 2.2f, c = 1.5f;
  const struct {
    const char* name;
    void (*run)(std::uint8_t* p, const float* g, const float* c);
  } ops[] = {
      {"gamma", [](std::uint8_t* p, const float* g, const float*) { gfxGamma(g, p, 40, 9, 3); }},
      {"contrast", [](std::uint8_t* p, const float*, const float* c) { gfxContrast(c, p, 40, 9, 3); }},
      {"brightness", [](std::uint8_t* p, const float*, const float*) { gfxBrightness(9, p, 30, 9, 4); }},
      {"window", [](std::uint8_t* p, const float*, const float* c) { gfxWindow(c, 3, p, 40, 9, 3); }},
      {"grayscale weighted", [](std::uint8_t* p, const float*, const float*) { gfxGrayscale(p, 40, 9, 3, 1); }},
      {"grayscale plain", [](std::uint8_t* p, const float*, const float*) { gfxGrayscale(p, 40, 9, 3, 0); }},
      {"threshold", [](std::uint8_t* p, const float*, const float*) { gfxMonoThreshold(p, 40, 9, 3, 99); }},
      {"copy", [](std::uint8_t* p, const float*, const float*) {
         std::uint8_t t[360];
         gfxCopyTo8Bit(t, p, 40, 9, 3);
       }},
      {"template", [](std::uint8_t* p, const float*, const float*) { GFXBASICTEMPLATE(p, 40, 9, 3, 0); }},
      {"despeckle", [](std::uint8_t* p, const float*, const float*) { gfxDespeckle(p, 40, 9, 3, 130); }},
      {"crude", [](std::uint8_t* p, const float*, const float*) { gfxDespeckleCrude(p, 40, 9, 3, 130); }},
      {"sharpen", [](std::uint8_t* p, const float*, const float*) { gfxSharpen(p, 30, 9, 4, 2); }},
      {"blur", [](std::uint8_t* p, const float*, const float*) { gfxBlur(p, 40, 9, 3, 2); }},
      {"median", [](std::uint8_t* p, const float*, const float*) { gfxMedianFilter(p, 40, 9, 3, 5); }},
      {"median 8-bit", [](std::uint8_t* p, const float*, const float*) { gfxMedianFilter8Bit(p, 120, 9, 7); }},
  };
  for (const auto& op : ops) {
    Bytes p = img;
    test::clear_x87_flags();
    test::set_mxcsr(0x1F80);
    op.run(p.data(), &g, &c);
    EXPECT_EQ(test::mxcsr() & 0x3Fu, 0u) << op.name;
    EXPECT_EQ(test::x87_status() & 0x3Fu, 0u) << op.name;
  }
  test::set_reference_modes();
}

}  // namespace
