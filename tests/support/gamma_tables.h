// The gamma tables of the whole grid through the exported function, and
// their fingerprint, which is the same for every build of the library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gamma_grid.h"
#include "images.h"
#include "reference.h"
#include "tavrelo.h"

namespace test {

// The gamma table of g as gfxGamma applies it, in the form the reference
// walks take: read off a ramp of 87 pixels of 3 bytes, whose walk reaches
// bytes 0 to 255.
inline ref::Table gamma_table(float g) {
  std::vector<std::uint8_t> ramp = test::ramp(3 * 87);
  gfxGamma(&g, ramp.data(), 87, 1, 3);
  ref::Table t{};
  std::copy(ramp.begin(), ramp.begin() + 256, t.begin());
  return t;
}

// Table k of the grid occupies bytes 256 k .. 256 k + 255.
inline std::vector<std::uint8_t> gamma_tables(const std::vector<float>& grid) {
  std::vector<std::uint8_t> out;
  out.reserve(grid.size() * 256);
  for (float g : grid) {
    const ref::Table t = gamma_table(g);
    out.insert(out.end(), t.begin(), t.end());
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
