// Images at the interface's edge, just under 2^31 bytes: one pixel wide,
// one row, and a few columns. Every image operation on each (one row at
// every level, the others at the best), with a page after the image's
// last byte that no one may touch and the bytes before its first checked;
// the median and the blur checked against the reference at the first, a
// middle and the last pixels (the rows that wrap round at 2^31). One
// process at a time on the machine (a lock in the temporary folder, for
// test runs of several build trees): each holds its image of 2 GiB.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../src/frame/dispatch.h"
#include "../support/operations.h"
#include "../support/reference.h"

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kLeastFree = 8 * kGiB;

// What the kernel reckons a new process could take, in bytes (0 unknown).
std::uint64_t available_memory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kb;
  while (in >> key >> kb) {
    if (key == "MemAvailable:") return kb * 1024;
    in.ignore(256, '\n');
  }
  return 0;
}

// `size` bytes that end where an inaccessible page starts, after a
// page that is inaccessible too; the bytes between that page and the
// image hold a pattern that must stay.
class GuardedImage {
 public:
  explicit GuardedImage(std::size_t size) : size_(size) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    span_ = (size + page_ - 1) / page_ * page_;
    void* p = mmap(nullptr, span_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(p);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + span_, page_, PROT_NONE);
    data_ = base_ + page_ + span_ - size;
    for (std::uint8_t* q = base_ + page_; q < data_; ++q) *q = 0xA5;
  }
  ~GuardedImage() {
    if (base_) munmap(base_, span_ + 2 * page_);
  }
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;
  std::uint8_t* data() const { return data_; }
  bool front_intact() const {
    for (const std::uint8_t* q = base_ + page_; q < data_; ++q)
      if (*q != 0xA5) return false;
    return true;
  }

 private:
  std::size_t size_, page_ = 0, span_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

struct Shape {
  std::int32_t width, height, bpp;
};

std::string name(const Shape& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.bpp);
}

// Samples (x, y) that the checks look at: the corners' rows and a middle.
std::vector<std::pair<std::int32_t, std::int32_t>> probes(const Shape& s) {
  return {{0, 0}, {s.width / 2, s.height / 2}, {s.width - 1, s.height - 1}, {0, s.height - 1}, {s.width - 1, 0}};
}

void every_operation(const Shape& s) {
  const std::size_t size = static_cast<std::size_t>(s.width) * s.height * s.bpp;
  ASSERT_LT(size, std::size_t{1} << 31);
  ASSERT_GT(size, std::size_t{1} << 30) << name(s);
  GuardedImage image(size);
  ASSERT_NE(image.data(), nullptr) << "cannot map " << size << " bytes";
  std::uint8_t* p = image.data();
  std::uint64_t x = 88172645463325252ull;
  // Eight bytes of noise a step: a byte a step would take seconds an image.
  auto refill = [&] {
    for (std::size_t i = 0; i < size; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(p + i, &x, size - i < 8 ? size - i : 8);
    }
  };
  refill();
  std::vector<std::uint8_t> target;
  for (const test::Operation& op : test::operations()) {
    if (!op.image()) continue;
    if (op.takes(test::Kind::Target) && s.bpp > 1 && target.empty()) target.resize(static_cast<std::size_t>(s.width) * s.height);
    test::Call call = test::typical_call(op, p, s.width, s.height, s.bpp, target.data());
    const bool median = std::strncmp(op.name, "gfxMedianFilter", 15) == 0, blur = std::strcmp(op.name, "gfxBlur") == 0;
    const std::int32_t bpp = std::strcmp(op.name, "gfxMedianFilter8Bit") == 0 ? 1 : s.bpp;  // as the call sees it
    // The reference's bytes at the probes, from the image before the call.
    std::vector<std::uint8_t> want;
    if (median || blur) {
      if (median && s.width > 1 && s.height > 1) call.windowSize = 11;  // the column histograms
      for (auto [px, py] : probes(s))
        for (std::int32_t c = 0; c < bpp; ++c)
          want.push_back(median ? ref::median_at(p, s.width, s.height, bpp, call.windowSize, px, py, c)
                                : ref::convolve_at(true, p, s.width, s.height, bpp, px, py, c));
    }
    op.call(call);
    EXPECT_TRUE(image.front_intact()) << op.name << " on " << name(s);
    if (!want.empty()) {
      std::size_t k = 0;
      for (auto [px, py] : probes(s))
        for (std::int32_t c = 0; c < bpp; ++c, ++k)
          EXPECT_EQ(int{p[(static_cast<std::size_t>(py) * s.width + px) * bpp + c]}, int{want[k]})
              << op.name << " on " << name(s) << " at (" << px << ", " << py << ") channel " << c;
      refill();  // fresh noise for the next filter
    }
  }
}

// Held while the process lives; released by the system when it ends.
void wait_for_the_machine() {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tavrelo-huge-images.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) flock(fd, LOCK_EX);
}

TEST(HugeImages, EveryOperationAtTheEdge) {
#if defined(TAVRELO_SANITIZED)
  GTEST_SKIP() << "images of 2 GiB are not run under the sanitizers";
#endif
  wait_for_the_machine();
  const std::uint64_t available = available_memory();
  if (available < kLeastFree)
    GTEST_SKIP() << "images of 2 GiB need " << kLeastFree / kGiB << " GiB free, "
                 << static_cast<double>(available) / static_cast<double>(kGiB) << " GiB are";
  // One row at every level (the kernels' vectors along the whole image);
  // the narrow shapes, a call or a few rows a pixel, at the best level.
  const Shape rows[] = {{2147483647, 1, 1}, {715827882, 1, 3}};
  const Shape narrow[] = {{1, 2147483647, 1}, {3, 715827882, 1}, {1, 715827882, 3}};
  const tavrelo::Level best = tavrelo::best_level();
  for (int l = 0; l <= static_cast<int>(best); ++l) {
    const auto level = static_cast<tavrelo::Level>(l);
    ASSERT_TRUE(tavrelo::select_level_for_tests(level));
    SCOPED_TRACE(tavrelo::level_name(level));
    for (const Shape& s : rows) every_operation(s);
  }
  for (const Shape& s : narrow) every_operation(s);
}

}  // namespace
