// Greyscale and threshold kernels shared by the scalar and vector paths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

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

inline std::uint8_t weighted_grey(unsigned b0, unsigned b1, unsigned b2) {
  const std::uint64_t n = b0 * kW0 + b1 * kW1 + b2 * kW2;
  const std::uint64_t q = n >> 56, r = n & ((std::uint64_t{1} << 56) - 1);
  const std::uint64_t half = std::uint64_t{1} << 55;
  return static_cast<std::uint8_t>(q + (r > half || (r == half && (q & 1))));
}

// The same value from the decimal weights: x = D / 1000 + E / (1000 2^56)
// with D = 299 b0 + 587 b1 + 114 b2 and E = e0 b0 + e1 b1 + e2 b2, where
// ei = 1000 Wi - di 2^56 is the small gap between the double weight and its
// decimal (|E| < 2^21). E shifts x by less than 3e-14, so x rounds as D /
// 1000 does unless D / 1000 is a tie, and then the sign of E decides (0 is
// a true tie, which goes to even). The wrapping products give the exact
// small values.
constexpr std::int64_t kGap0 = static_cast<std::int64_t>(1000 * kW0 - (std::uint64_t{299} << 56));
constexpr std::int64_t kGap1 = static_cast<std::int64_t>(1000 * kW1 - (std::uint64_t{587} << 56));
constexpr std::int64_t kGap2 = static_cast<std::int64_t>(1000 * kW2 - (std::uint64_t{114} << 56));
static_assert(kGap0 > -32768 && kGap0 < 32768 && kGap1 > -32768 && kGap1 < 32768 &&
                  kGap2 > -32768 && kGap2 < 32768,
              "the gaps fit 16-bit multipliers");

inline std::uint8_t plain_grey(unsigned b0, unsigned b1, unsigned b2) {
  return static_cast<std::uint8_t>((b0 + b1 + b2) / 3);
}

// Greyscale of `count` whole 3-byte pixels, independent of each other.
void grey_pixels3_scalar(std::uint8_t* p, std::size_t count, bool weighted);
void grey_pixels3_avx2(std::uint8_t* p, std::size_t count, bool weighted);

// bytes[i] = 255 when bytes[i] is above t (upper) or below t (lower), else 0.
void threshold_run_scalar(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper);
void threshold_run_avx2(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper);

}  // namespace tavrelo
