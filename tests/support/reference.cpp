#include "reference.h"

#include <cmath>

namespace ref {

std::int32_t to_int32(long double r) {
  long double n = std::nearbyint(r);
  if (!(n >= -2147483648.0L && n <= 2147483647.0L)) return INT32_MIN;
  return static_cast<std::int32_t>(n);
}

std::uint8_t clamp(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

Table contrast_table(float c) {
  Table t{};
  for (int v = 0; v < 256; ++v) {
    long double d = v - 128;
    long double r = d * static_cast<long double>(c) + 128.0L;
    t[v] = clamp(to_int32(r));
  }
  return t;
}

Table brightness_table(std::int32_t b) {
  Table t{};
  for (int v = 0; v < 256; ++v) {
    std::int64_t s = static_cast<std::int64_t>(v) + b;
    // two's complement wrap of the 32-bit sum
    if (s > INT32_MAX) s -= std::int64_t{1} << 32;
    t[v] = clamp(static_cast<std::int32_t>(s));
  }
  return t;
}

Table window_table(float s, std::int32_t level) {
  Table t{};
  for (int v = 0; v < 256; ++v) {
    long double d = v - 128;
    long double r = d * static_cast<long double>(s);
    r = r + static_cast<long double>(level);
    r = r + 128.0L;
    t[v] = clamp(to_int32(r));
  }
  return t;
}

void per_pixel_walk(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                    const Table& t) {
  const std::int64_t size = std::int64_t{w} * h * bpp;
  const std::int64_t last = size - bpp;
  std::int64_t off = 0;
  do {
    for (int k = 0; k < 3; ++k) {
      if (bpp == 1 && k > 0) break;                // one byte per pixel: the byte itself
      if (bpp != 0 && off + k >= size) break;      // never past the image
      p[off + k] = t[p[off + k]];
    }
    off += bpp;
  } while (off < last);
}

void per_byte_walk(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                   const Table& t) {
  const std::int64_t last = std::int64_t{w} * h * bpp - bpp;
  std::int64_t off = 0;
  do {
    p[off] = t[p[off]];
    off += 1;
  } while (off < last);
}

}  // namespace ref
