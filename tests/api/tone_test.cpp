// Tone adjustments: the example bytes, the walks, and the checks of the
// opening steps.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "../support/images.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Op { Gamma, Contrast, Brightness, Window };

// One parameter set for all four operations; each reads only the fields it needs. Brightness cases
// must therefore fill the unused real first, as in {Op::Brightness, 0, 5}.
struct Call {
  Op op;
  float real = 0;   // gamma, contrast or slope
  std::int32_t integer = 0;  // brightness or level
};

// The real parameter goes by address, as the exports take it, and the integer by value. Pixels and
// sizes are passed on unchecked, so the tests can hand over null, zero or negative values.
void run(const Call& c, std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp) {
  switch (c.op) {
    case Op::Gamma: gfxGamma(&c.real, p, w, h, bpp); break;
    case Op::Contrast: gfxContrast(&c.real, p, w, h, bpp); break;
    case Op::Brightness: gfxBrightness(c.integer, p, w, h, bpp); break;
    case Op::Window: gfxWindow(&c.real, c.integer, p, w, h, bpp); break;
  }
}

// The new value of each byte in `before`, read off an image of one byte
// per pixel with a spare final pixel (which the walk leaves alone).
Bytes map_bytes(const Call& c, const Bytes& before) {
  Bytes img = before;
  // The spare byte becomes the final pixel of the window walk, so every byte of the input is
  // rewritten.
  img.push_back(0);
  if (c.op == Op::Window) {
    run(c, img.data(), static_cast<std::int32_t>(img.size()), 1, 1);
  } else {
    // Per-pixel operations: three bytes per pixel, all three the same value.
    Bytes rgb;
    // Equal bytes within a pixel make the result independent of which of the three is read back.
    // For {100, 250} the buffer has 9 bytes, a width of 3 with the spare pixel, and the results
    // are read at bytes 0 and 3.
    for (auto b : before) rgb.insert(rgb.end(), {b, b, b});
    rgb.insert(rgb.end(), {0, 0, 0});
    run(c, rgb.data(), static_cast<std::int32_t>(rgb.size() / 3), 1, 3);
    for (std::size_t i = 0; i < before.size(); ++i) img[i] = rgb[3 * i];
  }
  // Dropping the spare makes the result as long as the input, so it can be compared with the
  // expected bytes index by index.
  img.pop_back();
  return img;
}

// The name becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores. The bytes in before and after pair up by index.
struct ValueCase {
  const char* name;
  Call call;
  Bytes before, after;
};

class ToneValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ToneValues, ByteBeforeToByteAfter) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(map_bytes(c.call, c.before), c.after);
}

// Each byte equals its index, so a result for this input reads as a complete 256-entry table.
const Bytes kAll = [] {
  Bytes b;
  for (int v = 0; v < 256; ++v) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}();
// The table for a gamma of zero or NaN. With +0 the exponent 1 / gamma is infinite: v / 255 below
// 1 goes to 0, while 255 / 255 stays 1 and gives 255.
Bytes all_but_255_zero() {
  Bytes b(256, 0);
  b[255] = 255;
  return b;
}

// Gamma gives 255 * (v / 255) ^ (1 / gamma): at 0.5, 64 becomes 16.06, so 16. At -1, 128 becomes
// 508, whose low 8 bits are 252. Contrast scales the distance from 128 and clamps: at 1.5, 100
// becomes -28 * 1.5 + 128 = 86. A result too large for 32 bits ends at 0, not 255, as for 130 at 2
// ^ 30. Brightness wraps before it clamps: 1 + 2147483647 turns negative and gives 0. Window is
// contrast plus level: 60 becomes -68 * 2 + 128 + 10 = 2. Ties go to even, so 128.5 gives 128 and
// 129.5 gives 130.
INSTANTIATE_TEST_SUITE_P(
    Examples, ToneValues,
    ::testing::Values(
        ValueCase{"gamma_2_2", {Op::Gamma, 2.2f}, {0, 1, 32, 64, 100, 128, 200, 254, 255},
                  {0, 21, 99, 136, 167, 186, 228, 255, 255}},
        ValueCase{"gamma_0_5", {Op::Gamma, 0.5f}, {1, 32, 64, 100, 128, 200, 254, 255},
                  {0, 4, 16, 39, 64, 157, 253, 255}},
        ValueCase{"gamma_1", {Op::Gamma, 1.0f}, kAll, kAll},
        ValueCase{"gamma_plus_zero", {Op::Gamma, 0.0f}, kAll, all_but_255_zero()},
        ValueCase{"gamma_minus_zero", {Op::Gamma, -0.0f}, kAll, all_but_255_zero()},
        ValueCase{"gamma_nan", {Op::Gamma, kNaN}, kAll, all_but_255_zero()},
        ValueCase{"gamma_plus_inf", {Op::Gamma, kInf}, kAll, Bytes(256, 255)},
        ValueCase{"gamma_minus_inf", {Op::Gamma, -kInf}, kAll, Bytes(256, 255)},
        // Low 8 bits, no clamp; byte 2 sits on an exact tie (32512.5 -> 32512).
        ValueCase{"gamma_minus_1", {Op::Gamma, -1.0f}, {0, 1, 2, 128, 254, 255},
                  {0, 1, 0, 252, 0, 255}},
        ValueCase{"contrast_1_5", {Op::Contrast, 1.5f}, {0, 1, 100, 127, 128, 129, 131, 200, 255},
                  {0, 0, 86, 126, 128, 130, 132, 236, 255}},
        ValueCase{"contrast_0_5", {Op::Contrast, 0.5f}, {0, 1, 3, 127, 129, 255},
                  {64, 64, 66, 128, 128, 192}},
        ValueCase{"contrast_0", {Op::Contrast, 0.0f}, kAll, Bytes(256, 128)},
        ValueCase{"contrast_minus_1", {Op::Contrast, -1.0f}, {0, 1, 127, 128, 255},
                  {255, 255, 129, 128, 1}},
        ValueCase{"contrast_2_pow_30", {Op::Contrast, 1073741824.0f}, {127, 128, 129, 130, 255},
                  {0, 128, 255, 0, 0}},
        ValueCase{"contrast_nan", {Op::Contrast, kNaN}, kAll, Bytes(256, 0)},
        ValueCase{"contrast_plus_inf", {Op::Contrast, kInf}, kAll, Bytes(256, 0)},
        ValueCase{"contrast_minus_inf", {Op::Contrast, -kInf}, kAll, Bytes(256, 0)},
        ValueCase{"brightness_20", {Op::Brightness, 0, 20}, {100, 250}, {120, 255}},
        ValueCase{"brightness_minus_30", {Op::Brightness, 0, -30}, {10, 200}, {0, 170}},
        ValueCase{"brightness_max", {Op::Brightness, 0, 2147483647}, {0, 1, 255}, {255, 0, 0}},
        ValueCase{"brightness_min", {Op::Brightness, 0, INT32_MIN}, kAll, Bytes(256, 0)},
        ValueCase{"window_2_10", {Op::Window, 2.0f, 10}, {0, 60, 100, 127, 128, 129, 200},
                  {0, 2, 82, 136, 138, 140, 255}},
        ValueCase{"window_half_0", {Op::Window, 0.5f, 0}, {129, 131}, {128, 130}},
        ValueCase{"window_half_1", {Op::Window, 0.5f, 1}, {129}, {130}}),
    [](const ::testing::TestParamInfo<ValueCase>& i) { return std::string(i.param.name); });

// Contrast alone turns 129 into 128.5, rounded to 128, and brightness then makes 129. Window adds
// the level before rounding, so 129.5 becomes 130. Building window from the other two operations
// would break this.
TEST(ToneValues, WindowRoundsOnceUnlikeContrastThenBrightness) {
  // The second byte is the final pixel, there so that the first one is rewritten exactly once by
  // each call.
  Bytes img = {129, 0};
  const float half = 0.5f;
  gfxContrast(&half, img.data(), 2, 1, 1);
  gfxBrightness(1, img.data(), 2, 1, 1);
  EXPECT_EQ(img[0], 129);
  EXPECT_EQ(map_bytes({Op::Window, 0.5f, 1}, {129}), Bytes{130});
}

// Here before is the whole buffer, which need not match w * h * bpp: the overflow cases describe
// huge images over one or three bytes, since the call must return without touching any.
struct WalkCase {
  const char* name;
  Call call;
  std::int32_t w, h, bpp;
  Bytes before, after;
};

class ToneWalks : public ::testing::TestWithParam<WalkCase> {};

// Checks which bytes are rewritten and how often. Guards on the buffer catch writes outside it,
// and none of these cases may raise a warning, not even the refused sizes.
TEST_P(ToneWalks, RewriteExactlyTheseBytes) {
  const WalkCase& c = GetParam();
  test::Guarded buf(c.before);
  test::WarningSpy spy;
  run(c.call, buf.data(), c.w, c.h, c.bpp);
  EXPECT_EQ(buf.image(), c.after);
  EXPECT_TRUE(buf.guards_intact());
  EXPECT_EQ(spy.count(), 0);
}

// This and the window call below both add 5 to a byte, so differing results for the same image
// come from the walk and not from the arithmetic.
const Call kBright5{Op::Brightness, 0, 5};
const Call kWindow5{Op::Window, 1.0f, 5};
const Bytes k9 = {10, 20, 30, 40, 50, 60, 70, 80, 90};

// The per-pixel walk rewrites three bytes at each pixel start, whatever the depth, and leaves out
// the final pixel unless it is the only one. At 2 bytes per pixel the steps overlap: with +10,
// byte 2 goes from 30 to 40 to 50, and byte 4 of the final pixel is reached too. Window goes byte
// by byte and stops one pixel before the end, but always rewrites byte 0 of a valid image, so a
// single 3-byte pixel changes only in its first byte. For the overflow cases, 46341 * 46341 is
// 2147488281, just above the 32-bit limit of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Examples, ToneWalks,
    ::testing::Values(
        WalkCase{"bright_final_pixel_kept", kBright5, 2, 1, 3, {10, 20, 30, 40, 50, 60},
                 {15, 25, 35, 40, 50, 60}},
        WalkCase{"bright_one_pixel", kBright5, 1, 1, 3, {10, 20, 30}, {15, 25, 35}},
        WalkCase{"bright_2bpp_overlap", {Op::Brightness, 0, 10}, 3, 1, 2, {10, 20, 30, 40, 50, 60},
                 {20, 30, 50, 50, 60, 60}},
        WalkCase{"bright_bpp0_once", kBright5, 3, 1, 0, k9, {15, 25, 35, 40, 50, 60, 70, 80, 90}},
        WalkCase{"bright_bpp3", kBright5, 3, 1, 3, k9, {15, 25, 35, 45, 55, 65, 70, 80, 90}},
        WalkCase{"bright_4bpp_no_warning", kBright5, 2, 1, 4, {10, 20, 30, 40, 50, 60, 70, 80},
                 {15, 25, 35, 40, 50, 60, 70, 80}},
        WalkCase{"window_3bpp", kWindow5, 2, 1, 3, {10, 20, 30, 40, 50, 60},
                 {15, 25, 35, 40, 50, 60}},
        WalkCase{"window_one_pixel", kWindow5, 1, 1, 3, {10, 20, 30}, {15, 20, 30}},
        WalkCase{"window_1bpp", kWindow5, 5, 1, 1, {10, 20, 30, 40, 50}, {15, 25, 35, 45, 50}},
        WalkCase{"window_2bpp", kWindow5, 3, 1, 2, {10, 20, 30, 40, 50, 60},
                 {15, 25, 35, 45, 50, 60}},
        // bytesPerPixel 0 is 3 for the three that check depth.
        WalkCase{"contrast_bpp0_as_3", {Op::Contrast, 1.0f}, 3, 1, 0, k9, k9},
        WalkCase{"gamma_bpp0_as_3", {Op::Gamma, 0.5f}, 2, 1, 0, {128, 128, 128, 9, 9, 9},
                 {64, 64, 64, 9, 9, 9}},
        WalkCase{"window_bpp0_as_3", kWindow5, 2, 1, 0, {10, 20, 30, 40, 50, 60},
                 {15, 25, 35, 40, 50, 60}},
        // Outside the contract, inside the buffer: one byte per pixel
        // rewrites each byte before the final one once; a one-pixel image of
        // 2 bytes per pixel rewrites its two bytes.
        WalkCase{"bright_1bpp_each_once", kBright5, 4, 1, 1, {10, 20, 30, 40}, {15, 25, 35, 40}},
        WalkCase{"bright_1bpp_one_pixel", kBright5, 1, 1, 1, {10}, {15}},
        WalkCase{"gamma_1bpp_each_once", {Op::Gamma, 0.5f}, 3, 1, 1, {128, 128, 128},
                 {64, 64, 128}},
        WalkCase{"contrast_2bpp_one_pixel", {Op::Contrast, 0.0f}, 1, 1, 2, {10, 20}, {128, 128}},
        WalkCase{"bright_negative_bpp", kBright5, 2, 1, -3, {10, 20, 30, 40, 50, 60},
                 {10, 20, 30, 40, 50, 60}},
        WalkCase{"window_negative_bpp", kWindow5, 2, 1, -1, {10, 20}, {10, 20}},
        WalkCase{"bright_zero_width", kBright5, 0, 1, 3, {10, 20, 30}, {10, 20, 30}},
        WalkCase{"gamma_negative_height", {Op::Gamma, 0.5f}, 1, -1, 3, {128, 128, 128},
                 {128, 128, 128}},
        // 65536 x 65536 x 3 does not fit in 32 bits: nothing is touched.
        WalkCase{"bright_size_overflow", kBright5, 65536, 65536, 3, {10, 20, 30}, {10, 20, 30}},
        WalkCase{"window_size_overflow", kWindow5, 46341, 46341, 1, {10}, {10}}),
    [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

// The parameter is the operation alone, since the three that check the depth must all refuse it in
// the same way.
class ToneDepth : public ::testing::TestWithParam<Op> {};

TEST_P(ToneDepth, FourBytesWarnsOnceAndChangesNothing) {
  Bytes img = {10, 20, 30, 40, 50, 60, 70, 80};
  const Bytes before = img;
  test::WarningSpy spy;
  // Real 2 and integer 5 would alter these bytes under each of the three operations, so an
  // unchanged buffer shows that the call stopped before its walk.
  run({GetParam(), 2.0f, 5}, img.data(), 2, 1, 4);
  EXPECT_EQ(img, before);
  // This has to be an ASSERT: without a recorded warning there is nothing for last() to return.
  ASSERT_EQ(spy.count(), 1);
  const test::Warning w = spy.last();
  EXPECT_EQ(w.text, "No support for 32-bit bitmap images... Exiting");
  EXPECT_EQ(w.caption, "Error");
  EXPECT_EQ(w.owner, 0u);
  EXPECT_EQ(w.style, 0u);  // MB_OK
}

// Fixes the order of the opening checks: null pixels must be noticed before the depth, or the call
// with 4 bytes per pixel would warn.
TEST_P(ToneDepth, NullPixelsIsSilentEvenWithFourBytes) {
  test::WarningSpy spy;
  run({GetParam(), 2.0f, 5}, nullptr, 2, 1, 4);
  run({GetParam(), 2.0f, 5}, nullptr, 2, 1, 3);
  EXPECT_EQ(spy.count(), 0);
}

// Brightness is left out because it accepts every depth; the next test covers it.
INSTANTIATE_TEST_SUITE_P(Checked, ToneDepth, ::testing::Values(Op::Gamma, Op::Contrast, Op::Window));

// With 7 bytes per pixel only the first three bytes of a pixel are brightened: byte 0 goes from
// 100 to 101 and byte 3 keeps its 100. Two pixels are used so that the first is not also the final
// one.
TEST(ToneDepth, BrightnessAcceptsAnyDepthSilently) {
  Bytes img(2 * 7, 100);
  test::WarningSpy spy;
  gfxBrightness(1, img.data(), 2, 1, 7);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(img[0], 101);
  EXPECT_EQ(img[3], 100);
}

}  // namespace
