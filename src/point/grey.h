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

inline std::uint8_t plain_grey(unsigned b0, unsigned b1, unsigned b2) {
  return static_cast<std::uint8_t>((b0 + b1 + b2) / 3);
}

// Greyscale of `count` whole 3-byte pixels, independent of each other.
void grey_pixels3(std::uint8_t* p, std::size_t count, bool weighted);
void grey_pixels3_scalar(std::uint8_t* p, std::size_t count, bool weighted);
void grey_pixels3_avx2(std::uint8_t* p, std::size_t count, bool weighted);

// bytes[i] = 255 when bytes[i] is above t (upper) or below t (lower), else 0.
void threshold_run(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper);
void threshold_run_scalar(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper);
void threshold_run_avx2(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper);

}  // namespace tavrelo
