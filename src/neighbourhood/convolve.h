// The 5 x 5 sharpen and blur: the kernels as sums of box filters.
//
// Both kernels are 1 on the outer ring, 2 on the inner ring and 16 in the
// centre (sharpen: -1 on the outer ring), so with box5 the sum over all 25
// pixels and box3 over the inner 9:
//   blur    = box5 + box3 + 14 centre,       scaled by 1/48
//   sharpen = -box5 + 3 box3 + 14 centre,    scaled by 1/16
// The sums are exact integers: blur 0..12240, sharpen -4080..8160, all of
// them in 16 bits. The scaling has exact integer forms: the blur factor is
// the double just below 1/48, which the extended format keeps, so exact
// halves go down and every sum S gives floor((S + 23) / 48); the sharpen
// factor 1/16 is exact and rounds half to even.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

enum class Kernel { Sharpen, Blur };

// floor((s + 23) / 48) as floor(floor((s + 23) / 16) / 3), the last by a
// multiply-high with 65536 / 3 rounded up (exact below 2^15 / 3 * 3).
inline int blur_scale(int s) { return (((s + 23) >> 4) * 21846) >> 16; }
// s / 16 rounded half to even (arithmetic shifts), then clamped.
inline int sharpen_scale(int s) {
  const int q = (s + 7 + ((s >> 4) & 1)) >> 4;
  return q < 0 ? 0 : q > 255 ? 255 : q;
}

// One output row. v3 and v5 hold the vertical 3- and 5-row sums of the
// row's bytes with `pad` bytes of wrapped columns on each side (pad = 2 *
// bpp); centre is the source row; bytes of channels from 3 on come out 0.
struct RowJob {
  const std::int16_t* v3;
  const std::int16_t* v5;
  const std::uint8_t* centre;
  std::uint8_t* out;
  std::size_t bytes;  // of the row
  int bpp;
};

void convolve_row_scalar(Kernel k, const RowJob& job);
void convolve_row_avx2(Kernel k, const RowJob& job);
void vertical_sums_scalar(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3,
                          std::int16_t* v5);
void vertical_sums_avx2(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3,
                        std::int16_t* v5);

}  // namespace tavrelo
