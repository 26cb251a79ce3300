// The point operations' family: the kernels of every level behind one
// table row (entry list below), the plain loops that finish what a vector
// does not cover, and the arithmetic of the exact weighted grey. The
// drivers: tone.cpp (gfxGamma, gfxContrast, gfxBrightness, gfxWindow),
// grey.cpp (gfxGrayscale, gfxMonoThreshold), channel.cpp (gfxCopyTo8Bit,
// GFXBASICTEMPLATE). The kernels: kernels.inc, written once over a level's
// vectors, and one file per level (sse2.cpp, ssse3.cpp, avx2.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "../frame/entries.h"

namespace tavrelo {

using ByteTable = std::uint8_t[256];

// X(level, name, result, (parameters)) for every kernel of the family.
#define TAVRELO_POINT_ENTRIES(X, level)                                                        \
  /* bytes[i] = table[bytes[i]] for i in 0..count-1. */                                        \
  X(level, apply_table, void, (std::uint8_t * bytes, std::size_t count, const ByteTable& table)) \
  /* bytes[i] = clamp(bytes[i] + offset) for an offset in -255..255. */                        \
  X(level, add_clamped, void, (std::uint8_t * bytes, std::size_t count, int offset))           \
  /* The same for the bytes i with i % period < width (period 2 or more), the others        \
     untouched: channels 0..width-1 of pixels of `period` bytes. */                            \
  X(level, add_clamped_strided, void,                                                          \
    (std::uint8_t * bytes, std::size_t count, int offset, int period, int width))              \
  /* Greyscale of `count` whole 3-byte pixels, independent of each other. */                   \
  X(level, grey_pixels3, void, (std::uint8_t * p, std::size_t count, bool weighted))           \
  /* bytes[i] = 255 when bytes[i] is above t (upper) or below t (lower), else 0. */            \
  X(level, threshold_run, void, (std::uint8_t * bytes, std::size_t count, std::uint8_t t, bool upper)) \
  /* target[i] = pixels[i * bpp] for i in 0..count-1. */                                       \
  X(level, copy_channel0, void,                                                                \
    (std::uint8_t * target, const std::uint8_t* pixels, std::size_t count, int bpp))           \
  /* In each of `count` pixels: channel 1 halved, channels from 3 on zeroed. */                \
  X(level, template_pass, void, (std::uint8_t * pixels, std::size_t count, int bpp))

// The table row type PointKernels and all else the list gives (entries.h), with
// point_kernels(), the active level's row.
TAVRELO_FAMILY(TAVRELO_POINT_ENTRIES, PointKernels, point_row, point_kernels)
#define TAVRELO_POINT_ROW(level) TAVRELO_LEVEL_ROW(level, TAVRELO_POINT_ENTRIES, PointKernels, point_row)

// The plain loops (tone.cpp, grey.cpp, channel.cpp), for what the vectors
// leave over.
void apply_table_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table);
// The table on the bytes i with i % period < width.
void apply_table_strided_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table,
                                int period, int width);
// bytes[i] = clamp(bytes[i] + offset) for an offset in -255..255: the same
// bytes as the table of that sum, with saturating byte arithmetic.
void add_clamped_scalar(std::uint8_t* bytes, std::size_t count, int offset);
// The same on the bytes i with (phase + i) % period < width.
void add_clamped_strided_scalar(std::uint8_t* bytes, std::size_t count, int offset, int period,
                                int width, int phase = 0);
void grey_pixels3_scalar(std::uint8_t* p, std::size_t count, bool weighted);
void threshold_run_scalar(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper);
void copy_channel0_scalar(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                          int bpp);
void template_pass_scalar(std::uint8_t* pixels, std::size_t count, int bpp);

// The table as 16 slices of 16 bytes for shuffle lookups. For a byte x below
// 128, XOR over slices i = 0..(x >> 4) of slice[i][x & 15] is table[x]; the
// slices 8..15 do the same for x - 128. With signed saturating steps of 16
// down from x, a shuffle picks slice i exactly for those slices, and
// returns 0 for all others (bit 7 set).
void shuffle_slices(const ByteTable& table, std::uint8_t slices[16][16]);

// The weights are the doubles nearest 0.299, 0.587 and 0.114: multiples of
// 2^-54, 2^-53 and 2^-56, so b * w is an integer number of 2^-56 units.
// The three products of bytes sum to less than 2^64 units, which the 64-bit
// significand of the extended format holds exactly: both extended additions
// are exact, and the grey value is the exact weighted sum rounded half to
// even.
constexpr double kUnit = 72057594037927936.0;  // 2^56
constexpr std::uint64_t kW0 = static_cast<std::uint64_t>(0.299 * kUnit);
constexpr std::uint64_t kW1 = static_cast<std::uint64_t>(0.587 * kUnit);
constexpr std::uint64_t kW2 = static_cast<std::uint64_t>(0.114 * kUnit);

// The same value from the decimal weights, as the vector kernels take it:
// x = D / 1000 + E / (1000 2^56) with D = 299 b0 + 587 b1 + 114 b2 and E =
// e0 b0 + e1 b1 + e2 b2, where ei = 1000 Wi - di 2^56 is the small gap
// between the double weight and its decimal (|E| < 2^25). E shifts x by less
// than 3e-14, so x rounds as D / 1000 does unless D / 1000 is a tie (D =
// 500 modulo 1000), and then the sign of E decides (0 is a true tie, which
// goes to even). In integers: g = floor((D + 500) / 1000), less one on a
// tie where E < 0, or E = 0 and g is odd. The wrapping products give the
// exact small gaps.
constexpr std::int64_t kGap0 = static_cast<std::int64_t>(1000 * kW0 - (std::uint64_t{299} << 56));
constexpr std::int64_t kGap1 = static_cast<std::int64_t>(1000 * kW1 - (std::uint64_t{587} << 56));
constexpr std::int64_t kGap2 = static_cast<std::int64_t>(1000 * kW2 - (std::uint64_t{114} << 56));
static_assert(kGap0 > -32768 && kGap0 < 32768 && kGap1 > -32768 && kGap1 < 32768 &&
                  kGap2 > -32768 && kGap2 < 32768,
              "the gaps fit 16-bit multipliers");

// Two 16-bit multipliers in one 32-bit lane, for the pairwise multiply-adds.
constexpr int pair16(std::int64_t low, std::int64_t high) {
  return static_cast<int>(static_cast<std::uint32_t>(low & 0xFFFF) |
                          static_cast<std::uint32_t>(high & 0xFFFF) << 16);
}

// floor(n / 1000) for n below 2^18 in 16-bit lanes: q = floor(n / 8) is
// below 2^15, and floor(q / 125) = (q * 33555) >> 22: 33555 * 125 = 2^22 +
// 71, so the product is q / 125 + 71 q / (125 2^22), above it by less than
// 71 * 2^15 / 2^22 / 125 < 1 / 125, the least distance from a q / 125 that
// is not an integer to the next one. n is a multiple of 1000 exactly when
// its low 16 bits equal those of 1000 floor(n / 1000), which is less than
// 1000 below it.
constexpr int kDiv125 = 33555;

// floor(s / 3) = (s * 43691) >> 17 for s up to 765.
constexpr int kDiv3 = 43691;

}  // namespace tavrelo
