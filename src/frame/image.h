// Pixel-buffer geometry and the byte conventions every operation shares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

// Image size width * height * bytesPerPixel, computed in 64 bits. Returns
// false for arguments outside the interface: width or height below 1, a
// negative bytesPerPixel, or 2^31 bytes or more.
inline bool image_size(std::int32_t width, std::int32_t height, std::int32_t bpp,
                       std::int64_t& size) {
  if (width < 1 || height < 1 || bpp < 0) return false;
  // width * height fits 62 bits; the product with bpp is checked before it
  // is formed, so that it cannot overflow.
  const std::int64_t pixels = std::int64_t{width} * height;
  if (bpp > 0 && pixels > INT32_MAX / bpp) return false;
  size = pixels * bpp;
  return size <= INT32_MAX;
}

inline std::uint8_t clamp_to_byte(std::int32_t v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// An unclamped integer stored into a byte keeps its low 8 bits.
inline std::uint8_t low_8_bits(std::int32_t v) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu);
}

// Wrapped addressing: a mod m with the remainder in 0..m-1 for negative a.
inline std::int64_t wrap(std::int64_t a, std::int64_t m) {
  std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace tavrelo
