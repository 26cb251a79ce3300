// Every export gives the reference bytes whatever floating-point modes the
// calling thread holds, and leaves those modes as it found them.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "../support/fpu_modes.h"
#include "../support/images.h"
#include "../support/operations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs every path of every image operation of the library's list on a
// ramp, the real parameters on values that sit on rounding ties.
Bytes run_all() {
  Bytes out;
  const float reals[] = {2.2f, -1.0f, 1.5f, 0.5f, 1e-3f};
  const Bytes ramp = test::ramp(3 * 87);
  for (const test::Operation& op : test::operations()) {
    if (!op.image()) continue;
    Bytes a = ramp, t(87, 0);
    for (test::Variant v : test::variants(op, a.data(), 87, 1, 3, t.data())) {
      for (float r : reals) {
        bool real = false;
        for (const test::Param& p : op.params)
          if (p.kind == test::Kind::Real) real = test::set_value(v.call, p.name, r);
        std::copy(ramp.begin(), ramp.end(), a.begin());
        op.call(v.call);
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), t.begin(), t.end());
        if (!real) break;
      }
    }
  }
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
// Every path of every export, on images where vector paths and their tails
// both run.
TEST(FpuState, NoCallLeavesAFlagRaised) {
  const Bytes img = test::random_bytes(40 * 9 * 3, 77);
  for (const test::Operation& op : test::operations()) {
    if (!op.image()) continue;
    for (int bpp : {3, 4}) {
      const int w = bpp == 3 ? 40 : 30;  // the same bytes
      Bytes p = img, t(40 * 9, 0);
      for (const test::Variant& v : test::variants(op, p.data(), w, 9, bpp, t.data())) {
        std::copy(img.begin(), img.end(), p.begin());
        test::clear_x87_flags();
        test::set_mxcsr(0x1F80);
        op.call(v.call);
        EXPECT_EQ(test::mxcsr() & 0x3Fu, 0u) << v.label << ", " << bpp << " bytes per pixel";
        EXPECT_EQ(test::x87_status() & 0x3Fu, 0u) << v.label << ", " << bpp << " bytes per pixel";
      }
    }
  }
  test::set_reference_modes();
}

}  // namespace
