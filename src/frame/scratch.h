// The scratch image: a zero-filled block of image size that belongs to one
// call and is released when the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

class ScratchImage {
 public:
  // Zero-filled when `zero` is set; otherwise the caller fills it whole.
  explicit ScratchImage(std::size_t size, bool zero = true);
  ~ScratchImage();
  ScratchImage(const ScratchImage&) = delete;
  ScratchImage& operator=(const ScratchImage&) = delete;

  // False when the block could not be had: the operation then returns with
  // the caller's buffer unchanged.
  bool ok() const { return data_ != nullptr; }
  std::uint8_t* data() { return data_; }

 private:
  std::uint8_t* data_;
};

// Tests only: replaces the allocator (count, size) -> block or null; null
// restores calloc.
using Allocator = void* (*)(std::size_t count, std::size_t size);
void set_allocator_for_tests(Allocator a);

}  // namespace tavrelo
