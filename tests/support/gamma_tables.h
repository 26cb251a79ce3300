// The gamma tables of the whole grid through the exported function, and
// their fingerprint, which is the same for every build of the library.
#pragma once

#include <cstdint>
#include <vector>

#include "gamma_grid.h"
#include "tavrelo.h"

namespace test {

// Table k of the grid occupies bytes 256 k .. 256 k + 255.
inline std::vector<std::uint8_t> gamma_tables(const std::vector<float>& grid) {
  std::vector<std::uint8_t> out;
  out.reserve(grid.size() * 256);
  std::vector<std::uint8_t> ramp(3 * 87);
  for (float g : grid) {
    for (int v = 0; v < 256; ++v) ramp[v] = static_cast<std::uint8_t>(v);
    gfxGamma(&g, ramp.data(), 87, 1, 3);
    out.insert(out.end(), ramp.begin(), ramp.begin() + 256);
  }
  return out;
}

inline std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (auto b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Fingerprint of gamma_tables(gamma_grid()), whose every byte the native
// tests derive from MPFR's correctly rounded power.
constexpr std::uint64_t kGammaGridFingerprint = 0x13d641e0d1b69113ull;

}  // namespace test
