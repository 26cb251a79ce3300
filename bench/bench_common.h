// Shared pieces of the benchmarks: the standard test image and the ratio
// table printed after the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr int kWidth = 3000, kHeight = 2000;

// Deterministic noise of the given size.
inline std::vector<std::uint8_t> noise(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint64_t s = 88172645463325252ull;
  for (auto& b : v) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<std::uint8_t>(s >> 32);
  }
  return v;
}

// The sample photograph tiled to kWidth x kHeight, 3 bytes per pixel.
const std::vector<std::uint8_t>& photo();

// time(name) / time(against) must be at most target.
struct Ratio {
  std::string name, against;
  double target;
};
std::vector<Ratio>& ratios();

struct AddRatio {
  AddRatio(std::string name, std::string against, double target) {
    ratios().push_back({std::move(name), std::move(against), target});
  }
};

}  // namespace bench
