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
  for (int round = 0; round < 7; ++round) {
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
  // dst keeps the noise from here on.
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
      {"gfxGrayscale w", [&] { gfxGrayscale(img.data(), kWidth, kHeight, 3, 1); }},
      {"gfxMonoThreshold", [&] { gfxMonoThreshold(img.data(), kWidth, kHeight, 3, 100); }},
      {"GFXBASICTEMPLATE", [&] { GFXBASICTEMPLATE(img.data(), kWidth, kHeight, 3, 0); }},
      {"gfxDespeckleCrude", [&] { gfxDespeckleCrude(img.data(), kWidth, kHeight, 3, 130); }},
      {"gfxSharpen", [&] { gfxSharpen(img.data(), kWidth, kHeight, 3, 1); }},
      {"gfxBlur", [&] { gfxBlur(img.data(), kWidth, kHeight, 3, 1); }},
      {"gfxMedianFilter 3", [&] { gfxMedianFilter(img.data(), kWidth, kHeight, 3, 3); }},
      {"gfxMedianFilter 5", [&] { gfxMedianFilter(img.data(), kWidth, kHeight, 3, 5); }},
  };
  for (const Row& r : rows) {
    // Each round starts from the same noise: the operations change it.
    const double t = best_ms([&] {
      std::memcpy(img.data(), dst.data(), kBytes);
      r.f();
    }) - copy;
    std::printf("%-18s %9.3f ms  %6.2f x memcpy\n", r.name, t, t / copy);
  }
  return 0;
}
