// Tone adjustments on a 3000 x 2000 image of 3 bytes per pixel, against a
// copy of the image and OpenCV's table lookup on the same buffer.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstring>

#include "bench_common.h"
#include "tavrelo.h"

namespace {

using bench::kHeight;
using bench::kWidth;
// std::size_t{kWidth} makes the whole product std::size_t; at 3000 x 2000 it is 18,000,000 bytes.
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 3;

void BM_memcpy(benchmark::State& state) {
  auto src = bench::noise(kBytes);
  std::vector<std::uint8_t> dst(kBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBytes);
    // Without these two barriers nothing reads dst and the copy could be optimized away.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

void BM_cvLUT(benchmark::State& state) {
  auto img = bench::noise(kBytes);
  // The Mat wraps img's bytes without copying them, so img must outlive m.
  cv::Mat m(kHeight, kWidth, CV_8UC3, img.data());
  cv::Mat lut(1, 256, CV_8U);
  // 255 - i undoes itself, so the in-place passes alternate between the noise and its inverse
  // instead of settling on one value.
  for (int i = 0; i < 256; ++i) lut.at<std::uint8_t>(i) = static_cast<std::uint8_t>(255 - i);
  for (auto _ : state) {
    cv::LUT(m, lut, m);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_cvLUT)->Unit(benchmark::kMillisecond);

template <class F>
void tone(benchmark::State& state, F f) {
  // The noise is made once, outside the timed loop, and f works in place, so each iteration starts
  // from the bytes the one before left.
  auto img = bench::noise(kBytes);
  for (auto _ : state) {
    f(img.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_gfxGamma(benchmark::State& s) {
  tone(s, [](std::uint8_t* p) {
    // The library takes the real parameter by address, hence a named local.
    const float g = 2.2f;
    gfxGamma(&g, p, kWidth, kHeight, 3);
  });
}
void BM_gfxContrast(benchmark::State& s) {
  tone(s, [](std::uint8_t* p) {
    const float c = 1.5f;
    gfxContrast(&c, p, kWidth, kHeight, 3);
  });
}
void BM_gfxBrightness(benchmark::State& s) {
  tone(s, [](std::uint8_t* p) { gfxBrightness(20, p, kWidth, kHeight, 3); });
}
void BM_gfxWindow(benchmark::State& s) {
  tone(s, [](std::uint8_t* p) {
    const float sl = 1.5f;
    gfxWindow(&sl, 10, p, kWidth, kHeight, 3);
  });
}
BENCHMARK(BM_gfxGamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxContrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxBrightness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxWindow)->Unit(benchmark::kMillisecond);

// The names are the function names BENCHMARK registers as strings; renaming a benchmark means
// changing them here too.
bench::AddRatio r1("BM_gfxBrightness", "BM_memcpy", 1.5);
bench::AddRatio r2("BM_gfxGamma", "BM_memcpy", 2.5);
bench::AddRatio r3("BM_gfxContrast", "BM_memcpy", 2.5);
bench::AddRatio r4("BM_gfxWindow", "BM_memcpy", 2.5);
bench::AddRatio r5("BM_gfxGamma", "BM_cvLUT", 0.6);
bench::AddRatio r6("BM_gfxContrast", "BM_cvLUT", 0.6);
bench::AddRatio r7("BM_gfxWindow", "BM_cvLUT", 0.6);

}  // namespace
