#include "scratch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tavrelo {
namespace {
std::atomic<Allocator> test_allocator{nullptr};
}

ScratchImage::ScratchImage(std::size_t size, bool zero) {
  const std::size_t n = size ? size : 1;
  if (Allocator a = test_allocator.load(std::memory_order_relaxed)) {
    data_ = static_cast<std::uint8_t*>(a(n, 1));
    if (data_ && zero) std::memset(data_, 0, n);
  } else {
    data_ = static_cast<std::uint8_t*>(zero ? std::calloc(n, 1) : std::malloc(n));
  }
}

ScratchImage::~ScratchImage() { std::free(data_); }

void set_allocator_for_tests(Allocator a) { test_allocator.store(a); }

}  // namespace tavrelo
