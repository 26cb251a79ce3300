/*
 * Hands out blocks from calloc or malloc, or from a replacement allocator if one is set. A refusal
 * is reported to the host's handler, except on Windows, and still yields null, which ScratchImage
 * exposes through ok().
 */
#include "scratch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include "tavrelo.h"
#include "warning.h"

namespace tavrelo {
namespace {
std::atomic<Allocator> test_allocator{nullptr};

#if !defined(_WIN32)
// The host's memory handler, taken only when a block is refused.
HostHandler<TavreloMemoryHandler> memory_handler;
#endif

void* refused(std::size_t size) {
#if !defined(_WIN32)
  const auto [h, context] = memory_handler.get();
  if (h) h(size, context);
#else
  (void)size;
#endif
  return nullptr;
}
}  // namespace

void* allocate_block(std::size_t size, bool zero) {
  // malloc(0) may return null, which would pass for a refusal, so 0 bytes become 1.
  const std::size_t n = size ? size : 1;
  if (Allocator a = test_allocator.load(std::memory_order_relaxed)) {
    void* p = a(n, 1);
    // Only calloc promises zeros; a replacement's block is cleared here.
    if (p && zero) std::memset(p, 0, n);
    return p ? p : refused(n);
  }
  void* p = zero ? std::calloc(n, 1) : std::malloc(n);
  return p ? p : refused(n);
}

// free ignores null, so a ScratchImage that holds no block needs no check in its destructor.
void release_block(void* block) { std::free(block); }

ScratchImage::ScratchImage(std::size_t size, bool zero)
    : size_(size), data_(size ? static_cast<std::uint8_t*>(allocate_block(size, zero)) : nullptr) {}

ScratchImage::~ScratchImage() { release_block(data_); }

void set_allocator_for_tests(Allocator a) { test_allocator.store(a); }

}  // namespace tavrelo

#if !defined(_WIN32)
extern "C" void tavreloSetMemoryHandler(TavreloMemoryHandler h, void* context) {
  tavrelo::memory_handler.set(h, context);
}
#endif
