// Despeckle filters: gfxDespeckle and gfxDespeckleCrude.
#include "despeckle.h"

#include <cstring>

#include "../../frame/image.h"
#include "../../frame/scratch.h"
#include "../../frame/warning.h"
#include "tavrelo.h"

namespace tavrelo {

namespace {

// The in-place walk with the pixel distance b a constant: every neighbour
// is the visited byte's address, the row distance and a fixed offset.
template <int b>
void walk(std::uint8_t* p, std::ptrdiff_t stride, int tolerance, std::ptrdiff_t from,
          std::ptrdiff_t to) {
  const std::ptrdiff_t up = -stride, down = stride;
  for (std::uint8_t *q = p + from, *end = p + to; q < end; ++q) {
    const int c = *q;
    const int n[8] = {q[-b], q[b], q[up], q[down], q[down - b], q[down + b], q[up - b], q[up + b]};
    int count = 0, sum = 0;
    for (int v : n) {
      sum += v;
      count += (v - c > tolerance) | (c - v > tolerance);
    }
    if (count > 3) *q = static_cast<std::uint8_t>(sum >> 3);
  }
}

}  // namespace

void despeckle_scalar(std::uint8_t* p, const Band& b, std::ptrdiff_t from, std::ptrdiff_t to) {
  switch (b.bpp) {
    case 1: walk<1>(p, b.stride, b.tolerance, from, to); break;
    case 2: walk<2>(p, b.stride, b.tolerance, from, to); break;
    default: walk<3>(p, b.stride, b.tolerance, from, to); break;
  }
}

void despeckle_crude_scalar(std::uint8_t* p, const std::uint8_t* saved, std::ptrdiff_t origin,
                            const Band& b, std::ptrdiff_t from, std::ptrdiff_t to) {
  for (std::ptrdiff_t i = from; i < to; ++i) {
    const std::uint8_t* e = saved + (i - origin);  // byte i on entry
    const int s = e[-b.bpp] + e[b.bpp] + e[-b.stride] + p[i + b.stride];
    const int d = p[i] - s;
    if (d > b.tolerance || -d > b.tolerance) p[i] = static_cast<std::uint8_t>(s >> 2);
  }
}

namespace {

// Common opening: null test, depth check, 0 as 3, the band. False when the
// call is to do nothing: also for images under 3 x 3 pixels, whose band or
// its neighbours would reach outside the buffer, and negative depths.
bool open_despeckle(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                    std::int32_t bpp, std::int32_t tolerance, Band& band, std::int64_t& size) {
  if (!pixels) return false;
  if (bpp > 3) {
    depth_warning(kNo32Bit);
    return false;
  }
  if (bpp == 0) bpp = 3;
  if (!image_size(width, height, bpp, size) || bpp < 1 || width < 3 || height < 3) return false;
  band.bpp = bpp;
  band.stride = static_cast<std::ptrdiff_t>(width) * bpp;
  band.first = band.stride + bpp;
  band.last = static_cast<std::ptrdiff_t>(size) - 2 * band.stride - 2;
  if (band.last < band.first) band.last = band.first;
  band.tolerance = tolerance > 254 ? 254 : tolerance < 128 ? 128 : tolerance;
  return true;
}

}  // namespace
}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxDespeckle(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                               std::int32_t bytesPerPixel, std::int32_t tolerance) {
  Band band;
  std::int64_t size;
  if (!open_despeckle(pixels, width, height, bytesPerPixel, tolerance, band, size)) return;
  // Vector blocks that change nothing pass; the first offset that would
  // change goes through the plain walk, and the scan goes on after it (it
  // reads that byte as the walk left it).
  const DespeckleKernels& k = despeckle_kernels();
  const std::ptrdiff_t end = band.last + 1;
  std::ptrdiff_t i = band.first;
  while (i < end) {
    i = k.unchanged_blocks(pixels, band, i, end);
    const std::ptrdiff_t stop = i + 1 < end ? i + 1 : end;
    despeckle_scalar(pixels, band, i, stop);
    i = stop;
  }
}

void TAVRELO_CALL gfxDespeckleCrude(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                    std::int32_t bytesPerPixel, std::int32_t tolerance) {
  Band band;
  std::int64_t size;
  if (!open_despeckle(pixels, width, height, bytesPerPixel, tolerance, band, size)) return;
  // The test reads the four neighbours as they were on entry. Below and
  // the byte itself are still so in the buffer when a byte is visited;
  // left, right and above are kept aside, a row's length at a time: the
  // entry values from one row above the visited stretch to one pixel past
  // it. That gives the bytes of a whole entry copy with two rows of memory.
  // Rows of a few pixels go many to a stretch, so that the kernel's call
  // and the copies take a row's share and not a call a row.
  const std::ptrdiff_t S = band.stride, b = band.bpp;
  constexpr std::ptrdiff_t kLeastStretch = 4096;
  const std::ptrdiff_t L = S >= kLeastStretch ? S : (kLeastStretch + S - 1) / S * S;
  auto* saved = static_cast<std::uint8_t*>(allocate_block(static_cast<std::size_t>(L + S + b), false));
  if (!saved) return;
  const DespeckleKernels& k = despeckle_kernels();
  for (std::ptrdiff_t a = band.first; a <= band.last; a += L) {
    const std::ptrdiff_t end = a + L < band.last + 1 ? a + L : band.last + 1;
    if (a == band.first) {
      std::memcpy(saved, pixels + a - S, static_cast<std::size_t>(end + b - (a - S)));
    } else {
      std::memmove(saved, saved + L, static_cast<std::size_t>(S));  // the row before this stretch
      std::memcpy(saved + S, pixels + a, static_cast<std::size_t>(end + b - a));
    }
    const std::ptrdiff_t i = k.crude(pixels, saved, a - S, band, a, end);
    despeckle_crude_scalar(pixels, saved, a - S, band, i, end);
  }
  release_block(saved);
}

}  // extern "C"
