// Sharpen, blur and the median filters on a 3000 x 2000 image, against
// OpenCV's filter2D with the same 5 x 5 kernel and medianBlur of the same
// size (single-threaded).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>

#include "bench_common.h"
#include "on_copy.h"
#include "tavrelo.h"

namespace {

using bench::kHeight;
using bench::kWidth;

// Builds both noise buffers on the first call, whichever channel count is asked for, and keeps
// them for the rest of the run. Benchmarks share them, so callers take a copy before anything
// writes to the pixels. A channel count other than 3 gets the one-byte image.
const std::vector<std::uint8_t>& image(int channels) {
  static const auto three = bench::noise(std::size_t{kWidth} * kHeight * 3);
  static const auto one = bench::noise(std::size_t{kWidth} * kHeight);
  return channels == 3 ? three : one;
}

void BM_cvFilter2D(benchmark::State& state) {
  std::vector<std::uint8_t> img = image(3);
  cv::Mat src(kHeight, kWidth, CV_8UC3, img.data()), dst;
  // The kernel is filled from the outside in, each step overwriting part of the last: 16 outer
  // weights of 1/48, a ring of eight at 2/48, then the centre at 16/48. That is 16 + 16 + 16 = 48
  // parts of 48, so the weights sum to 1.
  cv::Mat k(5, 5, CV_32F, cv::Scalar(1.0f / 48));
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) k.at<float>(y, x) = 2.0f / 48;
  k.at<float>(2, 2) = 16.0f / 48;
  for (auto _ : state) {
    // A depth of -1 keeps the source's 8-bit depth. dst lives outside the loop, so it is allocated
    // in the first iteration and reused afterwards.
    cv::filter2D(src, dst, -1, k);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_cvFilter2D)->Unit(benchmark::kMillisecond);

template <class F>
void on_copy(benchmark::State& state, int channels, F f) {
  // The qualifier is needed: the template of the same name in this namespace takes a channel count
  // where the shared one takes the source pixels.
  bench::on_copy(state, image(channels), f);
}

void BM_gfxSharpen(benchmark::State& s) {
  on_copy(s, 3, [](std::uint8_t* p) { gfxSharpen(p, kWidth, kHeight, 3, 1); });
}
void BM_gfxBlur(benchmark::State& s) {
  on_copy(s, 3, [](std::uint8_t* p) { gfxBlur(p, kWidth, kHeight, 3, 1); });
}
BENCHMARK(BM_gfxSharpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxBlur)->Unit(benchmark::kMillisecond);

// The two arguments are the channel count and the window, and both end up in the benchmark's name.
// medianBlur writes to dst and leaves src alone, so no fresh copy is needed per iteration.
void BM_cvMedianBlur(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
  std::vector<std::uint8_t> img = image(channels);
  cv::Mat src(kHeight, kWidth, channels == 3 ? CV_8UC3 : CV_8UC1, img.data()), dst;
  for (auto _ : state) {
    cv::medianBlur(src, dst, size);
    benchmark::ClobberMemory();
  }
}
// The channel count is fixed at 3 and the first argument is not read. It is registered all the
// same so that the name gets the same "/3/size" ending as the OpenCV run it is compared with.
void BM_gfxMedianFilter(benchmark::State& state) {
  const int size = static_cast<int>(state.range(1));
  on_copy(state, 3, [&](std::uint8_t* p) { gfxMedianFilter(p, kWidth, kHeight, 3, size); });
}
void BM_gfxMedianFilter8Bit(benchmark::State& state) {
  const int size = static_cast<int>(state.range(1));
  on_copy(state, 1, [&](std::uint8_t* p) { gfxMedianFilter8Bit(p, kWidth, kHeight, size); });
}
// ArgsProduct crosses the two lists, so this line gives five runs, named from BM_cvMedianBlur/3/3
// to BM_cvMedianBlur/3/31. A window added here needs an entry in MedianRatios as well before it
// has a target.
BENCHMARK(BM_cvMedianBlur)->ArgsProduct({{3}, {3, 5, 7, 15, 31}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxMedianFilter)->ArgsProduct({{3}, {3, 5, 7, 15, 31}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvMedianBlur)->ArgsProduct({{1}, {3, 5, 15}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gfxMedianFilter8Bit)->ArgsProduct({{1}, {3, 5, 15}})->Unit(benchmark::kMillisecond);

bench::AddRatio r1("BM_gfxSharpen", "BM_cvFilter2D", 0.15);
bench::AddRatio r2("BM_gfxBlur", "BM_cvFilter2D", 0.15);
// Adds the median targets from its constructor, which runs when the global object below is
// initialised.
struct MedianRatios {
  MedianRatios() {
    const std::pair<int, double> three[] = {{3, 1.0}, {5, 1.0}, {7, 0.25}, {15, 0.5}, {31, 0.5}};
    for (auto [size, target] : three) {
      // Rebuilds the ending Google Benchmark gives the name: window 7 becomes "/3/7", which pairs
      // BM_gfxMedianFilter/3/7 with BM_cvMedianBlur/3/7 at a target of 0.25.
      const std::string args = "/3/" + std::to_string(size);
      bench::ratios().push_back({"BM_gfxMedianFilter" + args, "BM_cvMedianBlur" + args, target});
    }
    const std::pair<int, double> one[] = {{3, 1.0}, {5, 1.0}, {15, 0.5}};
    for (auto [size, target] : one) {
      const std::string args = "/1/" + std::to_string(size);
      bench::ratios().push_back({"BM_gfxMedianFilter8Bit" + args, "BM_cvMedianBlur" + args, target});
    }
  }
} median_ratios;

}  // namespace
