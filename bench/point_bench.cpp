// Greyscale, threshold, channel copy, template pass and despeckle on a
// 3000 x 2000 image of 3 bytes per pixel, against OpenCV's conversion to
// grey and a copy of the image. The despeckle filters run on a real
// photograph tiled to that size, and on noise for the record.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "bench_common.h"
#include "on_copy.h"
#include "tavrelo.h"

namespace {

using bench::kHeight;
using bench::kWidth;
// Three bytes for each of 3000 x 2000 pixels, 18000000 in all. The std::size_t at the front makes
// the whole product be computed in that type.
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 3;

// cvtColor writes to dst and leaves src alone, so one buffer serves all iterations. dst is
// allocated in the first one and reused.
void BM_cvtColor(benchmark::State& state) {
  auto img = bench::noise(kBytes);
  cv::Mat src(kHeight, kWidth, CV_8UC3, img.data()), dst;
  for (auto _ : state) {
    cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_cvtColor)->Unit(benchmark::kMillisecond);

using bench::on_copy;

// Made on first use and then shared by the benchmarks that run on noise. They do not alter it,
// because on_copy hands them a copy.
const std::vector<std::uint8_t>& noise() {
  static const auto n = bench::noise(kBytes);
  return n;
}

// Differs from the plain version below only in the last argument, 1 here and 0 there. Both are
// measured against the same OpenCV conversion.
void BM_gfxGrayscaleWeighted(benchmark::State& s) {
  on_copy(s, noise(), [](std::uint8_t* p) { gfxGrayscale(p, kWidth, kHeight, 3, 1); });
}
void BM_gfxGrayscalePlain(benchmark::State& s) {
  on_copy(s, noise(), [](std::uint8_t* p) { gfxGrayscale(p, kWidth, kHeight, 3, 0); });
}
void BM_gfxMonoThreshold(benchmark::State& s) {
  on_copy(s, noise(), [](std::uint8_t* p) { gfxMonoThreshold(p, kWidth, kHeight, 3, 100); });
}
// The target holds one byte per pixel and is allocated once, outside the timed loop. on_copy still
// restores the source each time, without counting it.
void BM_gfxCopyTo8Bit(benchmark::State& s) {
  std::vector<std::uint8_t> target(std::size_t{kWidth} * kHeight);
  on_copy(s, noise(), [&](std::uint8_t* p) { gfxCopyTo8Bit(target.data(), p, kWidth, kHeight, 3); });
}
void BM_GFXBASICTEMPLATE(benchmark::State& s) {
  on_copy(s, noise(), [](std::uint8_t* p) { GFXBASICTEMPLATE(p, kWidth, kHeight, 3, 0); });
}
// The photo and noise runs use the same level of 130, so their times differ only through the
// pixels.
void BM_gfxDespecklePhoto(benchmark::State& s) {
  on_copy(s, bench::photo(), [](std::uint8_t* p) { gfxDespeckle(p, kWidth, kHeight, 3, 130); });
}
void BM_gfxDespeckleCrudePhoto(benchmark::State& s) {
  on_copy(s, bench::photo(), [](std::uint8_t* p) { gfxDespeckleCrude(p, kWidth, kHeight, 3, 130); });
}
// The noise runs have no entry among the ratios below: their times are printed but not held to a
// target.
void BM_gfxDespeckleNoise(benchmark::State& s) {
  on_copy(s, noise(), [](std::uint8_t* p) { gfxDespeckle(p, kWidth, kHeight, 3, 130); });
}
void BM_gfxDespeckleCrudeNoise(benchmark::State& s) {
  on_copy(s, noise(), [](std::uint8_t* p) { gfxDespeckleCrude(p, kWidth, kHeight, 3, 130); });
}
BENCHMARK(BM_gfxGrayscaleWeighted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxGrayscalePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxMonoThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxCopyTo8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GFXBASICTEMPLATE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxDespecklePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxDespeckleCrudePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxDespeckleNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxDespeckleCrudeNoise)->Unit(benchmark::kMillisecond);

// Each entry names a benchmark, the one it is divided by and the target ratio. BENCHMARK uses the
// function's name as the benchmark's name, so renaming a function means changing the string here
// too. With 1.0 the target is OpenCV's own time; 1.5 allows half as much again as the copy takes.
bench::AddRatio r1("BM_gfxGrayscaleWeighted", "BM_cvtColor", 1.0);
bench::AddRatio r2("BM_gfxGrayscalePlain", "BM_cvtColor", 1.0);
bench::AddRatio r3("BM_gfxMonoThreshold", "BM_memcpy", 1.5);
bench::AddRatio r4("BM_gfxCopyTo8Bit", "BM_memcpy", 1.5);
bench::AddRatio r5("BM_GFXBASICTEMPLATE", "BM_memcpy", 1.5);
bench::AddRatio r6("BM_gfxDespecklePhoto", "BM_memcpy", 4.0);
bench::AddRatio r7("BM_gfxDespeckleCrudePhoto", "BM_memcpy", 4.0);

}  // namespace
