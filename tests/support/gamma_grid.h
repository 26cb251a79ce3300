// The gamma values on which the power tables are checked: the special
// values, and a spread of magnitudes from the smallest subnormal to the
// largest single, both signs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "images.h"

namespace test {

inline float float_from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline std::vector<float> gamma_grid() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> g = {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                          1.0f, -1.0f, 2.2f, 0.5f, 2.0f, 0.25f, 3.0f, 1.8f, 0.45f, 1e-3f,
                          1e3f, std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min()};
  // Every few binades across the whole range, and random bit patterns of
  // finite singles of both signs.
  for (int e = -149; e <= 127; e += 3) {
    g.push_back(std::ldexp(1.0f, e));
    g.push_back(-std::ldexp(1.37f, e));
  }
  Random r(2024);
  while (g.size() < 1200) {
    std::uint32_t bits = r.next() ^ (r.next() << 17);
    float f = float_from_bits(bits);
    if (std::isfinite(f)) g.push_back(f);
    // Plenty of everyday values too.
    g.push_back(0.1f + static_cast<float>(r.below(100000)) / 10000.0f);
  }
  return g;
}

}  // namespace test
