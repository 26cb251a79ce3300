// Narrow images through planes: a strip of rows of a few pixels turned so
// that each byte column of the image (one channel of one pixel column) is
// one long row, its "plane". The row kernels of the filters then run down
// the image's columns at the length of a strip, where along the rows they
// would take a call or a padded copy for every few bytes: the vertical
// neighbours lie along a plane, the horizontal ones in the planes of the
// wrapped columns, which the caller picks by pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>


namespace tavrelo {

// Rows of at most this many bytes go through planes.
constexpr std::size_t kMostPlanes = 96;
// Rows a strip.
constexpr std::size_t kPlaneRows = 2048;

// Rows row0 .. row0 + count - 1 of the image, all inside its `size`
// bytes, into the planes (plane k at planes + k * stride) from byte t on.
// May write 15 bytes past t + count in each plane.
void rows_to_planes(const std::uint8_t* image, std::size_t n, std::size_t size, std::size_t row0, std::size_t count,
                    std::uint8_t* planes, std::size_t stride, std::size_t t);
// The planes' bytes t .. t + count - 1 back into rows row0 .. row0 + count
// - 1; writes no byte past those rows.
void planes_to_rows(const std::uint8_t* planes, std::size_t stride, std::size_t t, std::uint8_t* image, std::size_t n,
                    std::size_t row0, std::size_t count);

// Whether the image goes through planes with `halo` rows on either side:
// rows of at most kMostPlanes bytes, at least halo rows.
inline bool fits_planes(std::int32_t width, std::int32_t height, int bpp, int halo) {
  const std::int64_t n = std::int64_t{width} * bpp;
  return n > 0 && n <= static_cast<std::int64_t>(kMostPlanes) && height > 0 && height >= halo;
}

// The layout of a pass's block: the planes in, the planes out, the first
// rows' planes, the caller's working storage.
struct PlanesBlock {
  std::size_t in_stride, out_stride, head_bytes, bytes;
  PlanesBlock(std::size_t n, int halo, std::size_t out_offset, std::size_t extra_bytes) {
    auto round64 = [](std::size_t b) { return (b + 63) / 64 * 64; };
    const std::size_t hb = static_cast<std::size_t>(halo);
    in_stride = round64(kPlaneRows + 2 * hb + 128);
    out_stride = round64(kPlaneRows + out_offset + 128);
    head_bytes = round64(n * hb + 1);
    bytes = 64 + n * in_stride + n * out_stride + head_bytes + round64(extra_bytes);
  }
};

// One pass over an image that fits_planes, a strip of kPlaneRows rows at
// a time, in place, in `block` (allocate_block of PlanesBlock::bytes,
// zero-filled). For each strip of `count` rows from y0, f(in, out, count,
// extra) gets in[k], plane k from row y0 - halo (wrapped round the image)
// to y0 + count + halo - 1, and writes the strip's outputs into out[k]
// from byte out_offset on; both have 128 bytes of room past them, and
// `extra` is the caller's `extra_bytes` of 64-byte aligned working
// storage.
template <class F>
void planes_pass(std::uint8_t* block, std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bpp,
                 int halo, std::size_t out_offset, std::size_t extra_bytes, F f) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  const std::size_t rows = static_cast<std::size_t>(height), hb = static_cast<std::size_t>(halo);
  const PlanesBlock b(n, halo, out_offset, extra_bytes);
  const std::size_t in_stride = b.in_stride, out_stride = b.out_stride;
  std::uint8_t* base = block + (64 - reinterpret_cast<std::uintptr_t>(block) % 64) % 64;
  std::uint8_t* in = base;
  std::uint8_t* out = in + n * in_stride;
  std::uint8_t* head = out + n * out_stride;  // planes of rows 0 .. halo - 1 as they were
  std::uint8_t* extra = head + b.head_bytes;
  const std::uint8_t* in_planes[kMostPlanes];
  std::uint8_t* out_planes[kMostPlanes];
  for (std::size_t k = 0; k < n; ++k) {
    in_planes[k] = in + k * in_stride;
    out_planes[k] = out + k * out_stride;
  }
  const std::size_t size = n * rows;
  std::size_t previous = 0;
  for (std::size_t y0 = 0; y0 < rows; y0 += kPlaneRows) {
    const std::size_t count = rows - y0 < kPlaneRows ? rows - y0 : kPlaneRows;
    const std::size_t last = y0 + count + hb;  // the rows read end here, unwrapped
    std::size_t fresh = y0 + hb;               // rows from here on come from the image
    if (y0 == 0) {
      rows_to_planes(pixels, n, size, rows - hb, hb, in, in_stride, 0);
      fresh = 0;
    } else {
      // The rows the two strips share were read by the one before, and
      // some of them have been overwritten since.
      for (std::size_t k = 0; k < n; ++k) std::memmove(in + k * in_stride, in + k * in_stride + previous, 2 * hb);
    }
    const std::size_t end = last < rows ? last : rows;
    if (fresh < end) rows_to_planes(pixels, n, size, fresh, end - fresh, in, in_stride, fresh + hb - y0);
    if (y0 == 0)
      for (std::size_t k = 0; k < n; ++k) std::memcpy(head + k * hb, in + k * in_stride + hb, hb);
    // Past the last row: the first rows, as they were.
    for (std::size_t r = end > fresh ? end : fresh; r < last; ++r)
      for (std::size_t k = 0; k < n; ++k) in[k * in_stride + r + hb - y0] = head[k * hb + (r - rows)];
    f(in_planes, out_planes, count, extra);
    planes_to_rows(out + out_offset, out_stride, 0, pixels, n, y0, count);
    previous = count;
  }
}

}  // namespace tavrelo
