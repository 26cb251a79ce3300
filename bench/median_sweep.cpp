/*
 * Times the median filter over a range of window sizes and image shapes, then reports and judges
 * the times. Registration comes first, then the caller runs the benchmarks, and only then can the
 * table and the checks ask for times through the time_of callback. The link between these steps is
 * the benchmark name: the same small functions build it when registering and when looking a time
 * up, so a change to the name format has to stay inside them. A benchmark left out by the filter
 * comes back as a time that is not positive, which the table shows as a dash.
 */
#include "median_sweep.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {
namespace {

// Keep this in ascending order: the step check takes the entry before a window as its next smaller
// one. Even windows, and those above 255, have no OpenCV time to stand beside them. The last
// entries go past the photo's height of 2000 and its width of 3000.
constexpr int kWindows[] = {3,  5,  7,  9,  10,  11,  12,  13,  14,  15,   16,   17,   18,   19,   20,   21,   22,  23, 24,
                            25, 26, 27, 28, 29,  30,  31,  32,  33,  63,   127,  255,  256,  501,  1001, 1999, 2001, 2999,
                            3001, 4001};
constexpr int kBpps[] = {1, 3};
// This must be one of kWindows. Otherwise it has no time of its own and no larger window can be
// checked against it.
constexpr int kHeld = 127;        // from this window on,
constexpr double kMostTimes = 2;  // none costs more than this many times it
// From kStepFrom to kStepTo no window costs more than kMostStep times the
// next smaller one in the sweep.
constexpr int kStepFrom = 9, kStepTo = 31;
constexpr double kMostStep = 1.5;

// The table's conversion to ns per pixel has the same 3000 x 2000 written into it, so the two must
// change together.
Image photo(int bpp) { return {3000, 2000, bpp, Source::Photo}; }
std::string ours(const Image& im, int window) { return "sweep/median/" + im.name() + "/" + std::to_string(window); }
std::string peers(const Image& im, int window) {
  return "sweep/cv::medianBlur/" + im.name() + "/" + std::to_string(window);
}
// OpenCV's 8-bit median takes odd windows, and of those only up to 255
// (its counts are 16 bits wide).
bool opencv_takes(int window) { return window % 2 == 1 && window <= 255; }

// Dereferences the minimum directly, so the list must hold at least one time.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Narrow images against a square one of the same bytes (64 MiB of noise):
// one pixel wide, one row, four columns; each at most kMostNarrow times
// the square.
constexpr int kShapeWindows[] = {3, 5, 11, 31};
constexpr double kMostNarrow = 4;
// The shapes all have 2^26 one-byte pixels: 8192 x 8192, 1 x 2^26, 2^26 x 1 and 4 x 2^24. Their
// times can therefore be divided by one another without first converting them to a time per pixel.
const Image kSquare{8192, 8192, 1, Source::Noise};
const Image kNarrow[] = {{1, 1 << 26, 1, Source::Noise}, {1 << 26, 1, 1, Source::Noise}, {4, 1 << 24, 1, Source::Noise}};
std::string shaped(const Image& im, int window) { return "shape/median/" + im.name() + "/" + std::to_string(window); }

// Registers one run of the library's median. The benchmark body runs long after this returns, so
// it holds its own copies of the image description, window and level, but only a reference to api,
// which must outlive the run. The "min" statistic gives the fastest repetition when there are
// several.
void register_median(const Api& api, const std::string& name, const Image& im, int window, tavrelo::Level level) {
  benchmark::RegisterBenchmark(name.c_str(), [&api, im, window, level](benchmark::State& state) {
    // The level is chosen inside the body because registration only queues the work, and
    // benchmarks that run earlier may have selected another level.
    tavrelo::select_level_for_tests(level);
    const std::vector<std::uint8_t>& source = pixels(im);
    std::vector<std::uint8_t> img = source;
    for (auto _ : state) {
      // The filter overwrites its input, so without this copy the second iteration would time an
      // image that is already filtered. Pausing the clock keeps the copy out of the result.
      state.PauseTiming();
      std::memcpy(img.data(), source.data(), source.size());
      state.ResumeTiming();
      if (im.bpp == 1)
        api.gfxMedianFilter8Bit(img.data(), im.width, im.height, window);
      else
        api.gfxMedianFilter(img.data(), im.width, im.height, im.bpp, window);
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
}

}  // namespace

// Returns the number of benchmarks added, so that the caller can tell when a filter matched
// nothing at all.
int register_median_sweep(const Api& api, const std::regex& wanted, tavrelo::Level level) {
  int n = 0;
  for (int bpp : kBpps)
    for (int window : kWindows) {
      const Image im = photo(bpp);
      // The library's run and OpenCV's are matched against the filter separately, so either can be
      // registered without the other.
      if (std::regex_search(ours(im, window), wanted)) {
        ++n;
        register_median(api, ours(im, window), im, window, level);
      }
      if (opencv_takes(window) && std::regex_search(peers(im, window), wanted)) {
        ++n;
        benchmark::RegisterBenchmark(peers(im, window).c_str(), [im, window](benchmark::State& state) {
          // One copy is enough here, since medianBlur writes to dst and src keeps its pixels.
          std::vector<std::uint8_t> img = pixels(im);
          cv::Mat src(im.height, im.width, CV_MAKETYPE(CV_8U, im.bpp), img.data()), dst;
          for (auto _ : state) {
            cv::medianBlur(src, dst, window);
            benchmark::ClobberMemory();
          }
        })->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
      }
    }
  // The square is registered along with the narrow shapes because it is the divisor in each of
  // their checks.
  for (int window : kShapeWindows)
    for (const Image& im : {kSquare, kNarrow[0], kNarrow[1], kNarrow[2]})
      if (std::regex_search(shaped(im, window), wanted)) {
        ++n;
        register_median(api, shaped(im, window), im, window, level);
      }
  return n;
}

void print_median_sweep(const std::function<double(const std::string&)>& time_of) {
  std::printf("\nmedian window sweep, 3000 x 2000 photo, one thread: ns per pixel, and / cv::medianBlur\n");
  std::printf("%7s", "window");
  for (int bpp : kBpps) std::printf("  %8s %2d %6s", "ns/px x", bpp, "/ cv");
  std::printf("\n");
  // The value is 6. A time of t ms is t * 1e6 ns spread over 6e6 pixels, so 12 ms prints as 2.00
  // ns per pixel.
  const double pixels_per_ms = 3000.0 * 2000.0 / 1e6;  // ms to ns per pixel
  for (int window : kWindows) {
    bool any = false;
    char line[128];
    // The row is assembled in a buffer, with `at` as the next free position, because whether to
    // print it is known only after both pixel sizes have been looked up.
    int at = std::snprintf(line, sizeof line, "%7d", window);
    for (int bpp : kBpps) {
      const double t = time_of(ours(photo(bpp), window)), cv = time_of(peers(photo(bpp), window));
      // Only the library's own times count here, so a window with nothing but an OpenCV time gets
      // no row.
      any = any || t > 0;
      at += t > 0 ? std::snprintf(line + at, sizeof line - at, "  %11.2f", t / pixels_per_ms)
                  : std::snprintf(line + at, sizeof line - at, "  %11s", "-");
      at += t > 0 && cv > 0 ? std::snprintf(line + at, sizeof line - at, " %6.3f", t / cv)
                            : std::snprintf(line + at, sizeof line - at, " %6s", "-");
    }
    if (any) std::printf("%s\n", line);
  }
}

void check_median_sweep(const std::function<double(const std::string&)>& time_of, Targets& targets) {
  for (int bpp : kBpps) {
    int smaller = 0;
    for (int window : kWindows) {
      // The first window let through is 9, which only sets `smaller`. The checks then run 10 / 9,
      // 11 / 10 and so on up to 31 / 30, and 63 is left out.
      if (window < kStepFrom || window > kStepTo) continue;
      if (smaller > 0) {
        const double t = time_of(ours(photo(bpp), window)), before = time_of(ours(photo(bpp), smaller));
        const std::string label = ours(photo(bpp), window) + " / " + std::to_string(smaller);
        // A ratio needs both times. If just one side ran, the target is listed as skipped; if
        // neither did, nothing is said, so a narrow filter does not fill the list with skips. The
        // two loops further down follow the same rule.
        if (t > 0 && before > 0)
          targets.check(label, t / before, kMostStep);
        else if (t > 0 || before > 0)
          targets.skip(label, "one side was not run");
      }
      smaller = window;
    }
  }
  for (int bpp : kBpps) {
    const std::string held = ours(photo(bpp), kHeld);
    const double base = time_of(held);
    for (int window : kWindows) {
      // The windows checked start at 255, the first entry above 127, and each is divided by window
      // 127 itself, not by its neighbour.
      if (window <= kHeld) continue;
      const double t = time_of(ours(photo(bpp), window));
      const std::string label = ours(photo(bpp), window) + " / " + std::to_string(kHeld);
      if (t > 0 && base > 0)
        targets.check(label, t / base, kMostTimes);
      else if (t > 0 || base > 0)
        targets.skip(label, "one side was not run");
    }
  }
  for (int window : kShapeWindows)
    for (const Image& im : kNarrow) {
      const double t = time_of(shaped(im, window)), square = time_of(shaped(kSquare, window));
      const std::string label = shaped(im, window) + " / " + kSquare.name();
      if (t > 0 && square > 0)
        targets.check(label, t / square, kMostNarrow);
      else if (t > 0 || square > 0)
        targets.skip(label, "one side was not run");
    }
}

}  // namespace bench
