// Times the DLL's operations under Wine with a plain timing loop (Google
// Benchmark has no cross build): the best of several rounds, against
// memcpy of the same image, printed with the ratio.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_common.h"
#include "tavrelo.h"

namespace bench {
std::vector<Ratio>& ratios() {
  static std::vector<Ratio> r;
  return r;
}
}  // namespace bench

namespace {

using bench::kHeight;
using bench::kWidth;
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 3;

double best_ms(const std::function<void()>& f) {
  double best = 1e30;
  for (int round = 0; round < 15; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  auto img = bench::noise(kBytes);
  std::vector<std::uint8_t> dst(kBytes);
  const double copy = best_ms([&] { std::memcpy(dst.data(), img.data(), kBytes); });
  std::printf("Tavrelo.dll, %d x %d x 3\n%-18s %9.3f ms\n", kWidth, kHeight, "memcpy", copy);
  struct Row {
    const char* name;
    std::function<void()> f;
  };
  const float g = 2.2f, c = 1.5f, s = 1.5f;
  const Row rows[] = {
      {"gfxGamma", [&] { gfxGamma(&g, img.data(), kWidth, kHeight, 3); }},
      {"gfxContrast", [&] { gfxContrast(&c, img.data(), kWidth, kHeight, 3); }},
      {"gfxBrightness", [&] { gfxBrightness(20, img.data(), kWidth, kHeight, 3); }},
      {"gfxWindow", [&] { gfxWindow(&s, 10, img.data(), kWidth, kHeight, 3); }},
  };
  for (const Row& r : rows) {
    const double t = best_ms(r.f);
    std::printf("%-18s %9.3f ms  %6.2f x memcpy\n", r.name, t, t / copy);
  }
  return 0;
}
