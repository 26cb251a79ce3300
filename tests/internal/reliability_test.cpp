// Allocation failure, and one image of more than 2^30 bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../../src/frame/scratch.h"
#include "../support/images.h"
#include "tavrelo.h"

namespace {

std::atomic<int> allocations{0};
std::atomic<int> fail_at{0};  // the n-th allocation fails (1 = the first)
std::atomic<long long> allocated{0};

void* counting(std::size_t count, std::size_t size) {
  const int n = ++allocations;
  if (n == fail_at) return nullptr;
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

using Call = std::function<void(std::uint8_t*)>;

// Every export that takes a block, on images that take each of its paths
// (in place and through the scratch image).
std::vector<std::pair<const char*, Call>> allocating_calls() {
  return {
      {"crude", [](std::uint8_t* p) { gfxDespeckleCrude(p, 12, 9, 3, 130); }},
      {"sharpen", [](std::uint8_t* p) { gfxSharpen(p, 12, 9, 3, 2); }},
      {"blur", [](std::uint8_t* p) { gfxBlur(p, 12, 9, 3, 1); }},
      {"blur small", [](std::uint8_t* p) { gfxBlur(p, 54, 2, 1, 3); }},
      {"median 3", [](std::uint8_t* p) { gfxMedianFilter(p, 12, 9, 3, 3); }},
      {"median 3 small", [](std::uint8_t* p) { gfxMedianFilter(p, 162, 2, 1, 3); }},
      {"median 5", [](std::uint8_t* p) { gfxMedianFilter(p, 12, 9, 3, 5); }},
      {"median8 7", [](std::uint8_t* p) { gfxMedianFilter8Bit(p, 36, 9, 7); }},
  };
}

TEST(Reliability, AllocationFailureLeavesTheBufferUnchanged) {
  const auto img = test::random_bytes(12 * 9 * 3, 77);
  for (const auto& [name, call] : allocating_calls()) {
    int blocks;
    {
      Hook hook;
      fail_at = 0;
      auto p = img;
      call(p.data());
      blocks = allocations;
      EXPECT_NE(p, img) << name << " should change this image";
    }
    ASSERT_GE(blocks, 1) << name;
    for (int k = 1; k <= blocks; ++k) {
      Hook hook;
      fail_at = k;
      auto p = img;
      call(p.data());
      EXPECT_EQ(p, img) << name << " with allocation " << k << " failing";
    }
  }
  fail_at = 0;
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
