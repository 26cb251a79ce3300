// The blocks an operation takes for one call, released when the call
// returns: the scratch image, of image size (the median's column histograms
// take it unfilled, and only a few rows of it where they write the image in
// place), and the filters' smaller working blocks (a few rows, bounded
// tables).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

// Every block the operations take goes through here: null when it cannot
// be had. zero asks for a zero-filled block.
void* allocate_block(std::size_t size, bool zero);
void release_block(void* block);

class ScratchImage {
 public:
  // `size` bytes, zero-filled when `zero` is set; otherwise the caller
  // writes every byte it reads. A size of 0 takes no block.
  explicit ScratchImage(std::size_t size, bool zero = true);
  ~ScratchImage();
  ScratchImage(const ScratchImage&) = delete;
  ScratchImage& operator=(const ScratchImage&) = delete;

  // False when the block could not be had: the operation then returns with
  // the caller's buffer unchanged.
  bool ok() const { return data_ != nullptr || size_ == 0; }
  std::uint8_t* data() { return data_; }

 private:
  std::size_t size_;
  std::uint8_t* data_;
};

// Tests only: replaces the allocator (count, size) -> block that free()
// releases, or null; a null allocator restores calloc.
using Allocator = void* (*)(std::size_t count, std::size_t size);
void set_allocator_for_tests(Allocator a);

}  // namespace tavrelo
