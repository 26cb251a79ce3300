// The shared helpers: conversion, clamp, low-8-bit store, wrapped addressing,
// the image size and the load behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../src/frame/fpu.h"
#include "../../src/frame/image.h"
#include "../support/fpu_modes.h"

namespace {

using namespace tavrelo;

std::int32_t convert(long double r) {
  FpuGuard guard;
  return to_int32(r);
}

TEST(Frame, ConversionRoundsHalfToEven) {
  struct {
    long double in;
    std::int32_t out;
  } cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {127.5L, 128}, {128.5L, 128},
               {-0.5L, 0}, {-1.5L, -2}, {1e10L, INT32_MIN}, {-1e10L, INT32_MIN},
               {2147483647.4L, 2147483647}, {2147483647.5L, INT32_MIN},
               {-2147483648.5L, INT32_MIN + 0}, {NAN, INT32_MIN}, {INFINITY, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(convert(c.in), c.out) << static_cast<double>(c.in);
  // 250 times the double nearest 0.114 is just above 28.5 in the extended
  // format: 29, where a double product would give 28.
  EXPECT_EQ(convert(250.0L * 0.114), 29);
}

TEST(Frame, ClampAndLowBits) {
  EXPECT_EQ(clamp_to_byte(-7), 0);
  EXPECT_EQ(clamp_to_byte(300), 255);
  EXPECT_EQ(clamp_to_byte(77), 77);
  EXPECT_EQ(low_8_bits(300), 44);
  EXPECT_EQ(low_8_bits(-1), 255);
  EXPECT_EQ(low_8_bits(INT32_MIN), 0);
}

TEST(Frame, WrappedAddressing) {
  // On a 3 x 2 image: (0,0) + (-1,-1) is (2,1); (2,1) + (2,2) is (1,1).
  EXPECT_EQ(wrap(0 - 1, 3), 2);
  EXPECT_EQ(wrap(0 - 1, 2), 1);
  EXPECT_EQ(wrap(2 + 2, 3), 1);
  EXPECT_EQ(wrap(1 + 2, 2), 1);
  EXPECT_EQ(wrap(-7, 3), 2);
}

TEST(Frame, ImageSizeRejectsWhatLiesOutsideTheInterface) {
  std::int64_t s;
  EXPECT_TRUE(image_size(3, 2, 4, s));
  EXPECT_EQ(s, 24);
  EXPECT_FALSE(image_size(0, 2, 4, s));
  EXPECT_FALSE(image_size(3, -2, 4, s));
  EXPECT_FALSE(image_size(3, 2, -1, s));
  EXPECT_FALSE(image_size(65536, 32768, 1, s));  // 2^31
  EXPECT_TRUE(image_size(65536, 32767, 1, s));
  // Products beyond 64 bits are refused, not formed.
  EXPECT_FALSE(image_size(INT32_MAX, INT32_MAX, INT32_MAX, s));
  EXPECT_FALSE(image_size(1, 1 << 16, 1 << 16, s));
}

TEST(Frame, LoadSetsExtendedPrecisionAndNearestKeepingMasks) {
  test::set_x87_control(0x0C7E);  // 24-bit, toward zero, invalid unmasked
  set_load_control();
  EXPECT_EQ(test::x87_control(), 0x037E);
  test::set_reference_modes();
}

TEST(Frame, GuardRestoresModesAndFlags) {
  test::set_x87_control(0x0E7F);
  test::set_mxcsr(0x7F80);
  {
    FpuGuard guard;
    EXPECT_EQ(test::x87_control(), kX87Extended);
    EXPECT_EQ(test::mxcsr() & ~0x3Fu, kMxcsrNearest);
    volatile long double z = 0;
    volatile long double nan = z / z;  // raises invalid inside the guard only
    (void)nan;
  }
  EXPECT_EQ(test::x87_control(), 0x0E7F);
  EXPECT_EQ(test::mxcsr() & ~0x3Fu, 0x7F80u);
  std::uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  EXPECT_EQ(sw & 0x3F, 0);
  test::set_reference_modes();
}

}  // namespace
