// Allocation failure, and one image of more than 2^30 bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../src/frame/scratch.h"
#include "../support/images.h"
#include "../support/operations.h"
#include "tavrelo.h"

namespace {

std::atomic<int> allocations{0};
std::atomic<int> fail_at{0};  // the n-th allocation fails (1 = the first)
std::atomic<bool> fail_after{false};  // and with it every one after
std::atomic<long long> allocated{0};

void* counting(std::size_t count, std::size_t size) {
  const int n = ++allocations;
  if (fail_at > 0 && (n == fail_at || (fail_after && n > fail_at))) return nullptr;
  allocated += static_cast<long long>(count * size);
  return std::calloc(count, size);
}

struct Hook {
  Hook() {
    allocations = 0;
    allocated = 0;
    tavrelo::set_allocator_for_tests(&counting);
  }
  ~Hook() { tavrelo::set_allocator_for_tests(nullptr); }
};

// A call on its own image.
struct Case {
  std::string label;
  std::vector<std::uint8_t> image;
  test::Call call;
  const test::Operation* op;
};

// Every path of every image operation of the library's list on a small
// image, and the forms that only other shapes take: rows shorter than a
// vector, the column histograms in place (a window short beside the image)
// and in strips (an image wider than a strip), and the sliding histogram.
std::vector<Case> cases() {
  std::vector<Case> out;
  auto add = [&](const test::Operation& op, std::int32_t w, std::int32_t h, std::int32_t bpp,
                 const char* param = nullptr, double value = 0) {
    const std::size_t n = static_cast<std::size_t>(w) * h * (bpp ? bpp : 3);
    for (const test::Variant& v : test::variants(op, nullptr, w, h, bpp)) {
      if (param && v.label != op.name) continue;  // the typical call, with param set
      Case c{v.label + " on " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bpp),
             test::random_bytes(n, 77), v.call, &op};
      if (param) {
        test::set_value(c.call, param, value);
        c.label += std::string(" ") + param + "=" + std::to_string(static_cast<long long>(value));
      }
      out.push_back(c);
    }
  };
  for (const test::Operation& op : test::operations())
    if (op.image()) add(op, 12, 9, 3);
  add(test::operation("gfxBlur"), 54, 2, 1);
  add(test::operation("gfxMedianFilter"), 162, 2, 1);
  add(test::operation("gfxMedianFilter8Bit"), 20, 60, 1, "windowSize", 11);
  add(test::operation("gfxMedianFilter8Bit"), 2700, 11, 1, "windowSize", 11);
  // A window wider than an image so wide that its column histograms would
  // take more than their bound: the sliding histogram.
  add(test::operation("gfxMedianFilter8Bit"), 62000, 1, 1, "windowSize", 62001);
  return out;
}

// Where a block is refused, a call may take a smaller one for a leaner
// form of the same work: one refusal leaves the buffer unchanged or gives
// the whole result, and once every block from some point on is refused,
// the buffer is unchanged.
TEST(Reliability, AllocationFailureLeavesTheBufferUnchanged) {
  int failed = 0;
  for (Case& c : cases()) {
    std::vector<std::uint8_t> target(c.image.size());
    c.call.target = target.data();
    int blocks;
    std::vector<std::uint8_t> result;
    {
      Hook hook;
      fail_at = 0;
      result = c.image;
      c.call.pixels = result.data();
      c.op->call(c.call);
      blocks = allocations;
      if (blocks > 0) {
        EXPECT_NE(result, c.image) << c.label << " should change this image";
      }
    }
    for (int k = 1; k <= blocks; ++k, ++failed)
      for (bool after : {false, true}) {
        Hook hook;
        fail_at = k;
        fail_after = after;
        auto p = c.image;
        c.call.pixels = p.data();
        c.op->call(c.call);
        if (after || p != result) {
          EXPECT_EQ(p, c.image) << c.label << " with allocation " << k << (after ? " and on" : "") << " of "
                                << blocks << " failing";
        }
      }
  }
  EXPECT_GT(failed, 20);  // the filters' blocks were all met
  fail_at = 0;
  fail_after = false;
}

#if !defined(TAVRELO_SANITIZED)
// 20000 x 18000 x 3 bytes: one point operation and one filter, checked at
// the first, a middle and the final pixels, with the memory the call takes.
TEST(Reliability, ImageOfMoreThanTwoToTheThirtyBytes) {
  const std::int32_t w = 20000, h = 18000;
  const std::size_t size = std::size_t{w} * h * 3;
  ASSERT_GT(size, std::size_t{1} << 30);
  std::vector<std::uint8_t> img(size);
  for (std::size_t i = 0; i < size; ++i) img[i] = static_cast<std::uint8_t>((i / 3) % 251);
  const std::size_t middle = (std::size_t{h / 2} * w + w / 2) * 3, last = size - 3;
  const std::uint8_t first0 = img[0], middle0 = img[middle], last0 = img[last];
  gfxBrightness(9, img.data(), w, h, 3);
  EXPECT_EQ(img[0], first0 + 9);
  EXPECT_EQ(img[middle], std::min(255, middle0 + 9));
  EXPECT_EQ(img[last], last0);  // the final pixel keeps its bytes
  // A flat image stays flat through the blur; a spot shows the wrap.
  std::fill(img.begin(), img.end(), 40);
  img[0] = 255;
  {
    Hook hook;
    fail_at = 0;
    gfxBlur(img.data(), w, h, 3, 1);
    EXPECT_LE(allocated.load(), static_cast<long long>(size));  // at most one extra image
  }
  EXPECT_EQ(img[0], (16 * 255 + 32 * 40 + 23) / 48);  // the other 24 weigh 32
  EXPECT_EQ(img[last], (2 * 255 + 46 * 40 + 23) / 48);  // diagonal neighbour across the wrap
  EXPECT_EQ(img[middle], 40);
}
#endif

}  // namespace
