#include "scratch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tavrelo {
namespace {
std::atomic<Allocator> test_allocator{nullptr};
}

void* allocate_block(std::size_t size, bool zero) {
  const std::size_t n = size ? size : 1;
  if (Allocator a = test_allocator.load(std::memory_order_relaxed)) {
    void* p = a(n, 1);
    if (p && zero) std::memset(p, 0, n);
    return p;
  }
  return zero ? std::calloc(n, 1) : std::malloc(n);
}

void release_block(void* block) { std::free(block); }

ScratchImage::ScratchImage(std::size_t size, bool zero)
    : size_(size), data_(size ? static_cast<std::uint8_t*>(allocate_block(size, zero)) : nullptr) {}

ScratchImage::~ScratchImage() { release_block(data_); }

void set_allocator_for_tests(Allocator a) { test_allocator.store(a); }

}  // namespace tavrelo
