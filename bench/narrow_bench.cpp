// Narrow images against a square one of the same bytes: every image
// operation, the medians at every window a user is likely to pick, on
// images 1 to 31 columns wide and about 8 MB of noise, at the best level,
// one thread. Prints the time per byte of each narrow shape over the
// square's (target: at most kMostNarrow) and appends the targets to the
// run's list.
//   tavrelo_narrow_bench [--targets FILE] [--filter REGEX] [--rounds N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "targets.h"
#include "tavrelo.h"

namespace {

constexpr double kMostNarrow = 4;
// This is 8388608 bytes, and also the size of the pixel buffers below. Image heights and sides are
// rounded down from it so that no shape reaches past their end.
constexpr std::size_t kBytes = std::size_t{8} << 20;
constexpr int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31};
constexpr int kWindows[] = {3, 5, 7, 9, 10, 11, 15, 19, 21, 31, 63, 127, 1001, 4001};

struct Op {
  std::string name;  // "median/5", "blur"
  // Must be spelled exactly as in the library's list of exports, because every_operation_timed
  // compares it with the name the macro produces.
  const char* function;
  // The arguments are the pixels, width, height and bytes per pixel.
  std::function<void(std::uint8_t*, int, int, int)> run;
  bool one_byte = true;  // also at 1 byte per pixel, which it does not refuse or pass over
};

// The library takes these by pointer, so they need an address that stays valid whenever an
// operation is run.
const float kGamma = 2.2f, kContrast = 1.5f, kSlope = 1.5f;
std::vector<std::uint8_t> target_buffer(kBytes);

std::vector<Op> operations() {
  std::vector<Op> ops = {
      {"template", "GFXBASICTEMPLATE", [](std::uint8_t* p, int w, int h, int b) { GFXBASICTEMPLATE(p, w, h, b, 0); }, false},
      {"blur", "gfxBlur", [](std::uint8_t* p, int w, int h, int b) { gfxBlur(p, w, h, b, 1); }},
      {"brightness", "gfxBrightness", [](std::uint8_t* p, int w, int h, int b) { gfxBrightness(40, p, w, h, b); }},
      {"contrast", "gfxContrast", [](std::uint8_t* p, int w, int h, int b) { gfxContrast(&kContrast, p, w, h, b); }},
      {"copy8", "gfxCopyTo8Bit",
       [](std::uint8_t* p, int w, int h, int b) { gfxCopyTo8Bit(target_buffer.data(), p, w, h, b); }, false},
      {"despeckle", "gfxDespeckle", [](std::uint8_t* p, int w, int h, int b) { gfxDespeckle(p, w, h, b, 128); }},
      {"despeckle-crude", "gfxDespeckleCrude",
       [](std::uint8_t* p, int w, int h, int b) { gfxDespeckleCrude(p, w, h, b, 128); }},
      {"gamma", "gfxGamma", [](std::uint8_t* p, int w, int h, int b) { gfxGamma(&kGamma, p, w, h, b); }},
      {"grayscale", "gfxGrayscale", [](std::uint8_t* p, int w, int h, int b) { gfxGrayscale(p, w, h, b, 1); }, false},
      {"threshold", "gfxMonoThreshold", [](std::uint8_t* p, int w, int h, int b) { gfxMonoThreshold(p, w, h, b, 128); }},
      {"sharpen", "gfxSharpen", [](std::uint8_t* p, int w, int h, int b) { gfxSharpen(p, w, h, b, 1); }},
      {"window", "gfxWindow", [](std::uint8_t* p, int w, int h, int b) { gfxWindow(&kSlope, 10, p, w, h, b); }},
  };
  // Each window gives two operations and is captured by value, since the loop variable is gone by
  // the time they run. main recognises the "median8/" prefix and runs those at one byte per pixel
  // only, which is why their last parameter can go unused.
  for (int window : kWindows) {
    ops.push_back({"median/" + std::to_string(window), "gfxMedianFilter",
                   [window](std::uint8_t* p, int w, int h, int b) { gfxMedianFilter(p, w, h, b, window); }});
    ops.push_back({"median8/" + std::to_string(window), "gfxMedianFilter8Bit",
                   [window](std::uint8_t* p, int w, int h, int) { gfxMedianFilter8Bit(p, w, h, window); }});
  }
  return ops;
}

// Every image operation of the library's list has a row here.
bool every_operation_timed(const std::vector<Op>& ops) {
  // The list is included with TAVRELO_EXPORT defined as a test, so it expands to one check per
  // export. An empty command turns into the string "", whose size is 1 with its terminator, and
  // such entries are passed over. The loop does not stop at the first gap: each missing operation
  // is printed before false is returned.
  std::set<std::string> timed;
  for (const Op& op : ops) timed.insert(op.function);
  bool all = true;
#define TAVRELO_EXPORT(function, ordinal, command, ...)                  \
  if (sizeof(#command) > 1 && !timed.count(#function)) {                 \
    std::fprintf(stderr, "the narrow sweep does not time %s\n", #function); \
    all = false;                                                         \
  }
#include "../src/frame/operations.inc"
#undef TAVRELO_EXPORT
  return all;
}

std::vector<std::uint8_t> noise(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // The fixed start value gives the same bytes in every run, which keeps runs comparable.
  std::uint64_t s = 0x9e3779b97f4a7c15u;
  for (auto& b : v) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    // The top byte is used because the low bits of a generator that wraps at 2^64 repeat after
    // very short cycles.
    b = static_cast<std::uint8_t>(s >> 56);
  }
  return v;
}

// The fastest of `rounds` calls on a fresh copy of the image, in ns a byte.
double ns_per_byte(const Op& op, const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& img, int w, int h,
                   int bpp, int rounds) {
  // The bytes really used can fall a little short of kBytes: at 31 columns and 3 bytes per pixel
  // there are 90200 rows, or 8388600 bytes. Dividing by this count makes shapes of slightly
  // different size comparable.
  const std::size_t n = static_cast<std::size_t>(w) * h * bpp;
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    // Restores the pixels before the clock starts, because the operations work in place and would
    // otherwise be given their own output.
    std::memcpy(img.data(), source.data(), n);
    const auto t0 = std::chrono::steady_clock::now();
    op.run(img.data(), w, h, bpp);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best / static_cast<double>(n);
}

using bench::take_option;

}  // namespace

int main(int argc, char** argv) {
  // The options are taken out of argv one after another, so anything still there afterwards is
  // unknown and leads to the usage message.
  const char* targets_file = take_option(argc, argv, "--targets");
  const char* filter = take_option(argc, argv, "--filter");
  const char* rounds_text = take_option(argc, argv, "--rounds");
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s [--targets FILE] [--filter REGEX] [--rounds N]\n", argv[0]);
    return 2;
  }
  // Text that is not a number reads as 0 and is raised to 1, so each operation is timed at least
  // once. The default is 3 rounds.
  const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 3;
  // Without a filter the pattern is empty, and a search for it succeeds in every name.
  const std::regex wanted(filter ? filter : "");
  const std::vector<Op> ops = operations();
  // Checked before any timing, so an operation without a row ends the program at once instead of
  // after a long sweep.
  if (!every_operation_timed(ops)) return 1;
  const std::vector<std::uint8_t> source = noise(kBytes);
  std::vector<std::uint8_t> img(kBytes);
  std::printf("narrow images, %zu MB of noise, best level, one thread: ns per byte of the square, and each width's "
              "time per byte / the square's\n%-16s %3s %7s",
              kBytes >> 20, "operation", "bpp", "square");
  for (int w : kWidths) std::printf(" %6d", w);
  std::printf("\n");
  // Holds the ratio of each shape that was timed, whether or not it meets the target. They are
  // judged only after the last row, so that the target lines do not break up the table.
  struct Miss {
    std::string label;
    double ratio;
  };
  std::vector<Miss> ratios;
  for (const Op& op : ops) {
    if (!std::regex_search(op.name, wanted)) continue;
    for (int bpp : {1, 3}) {
      // Two combinations are left out: the 8-bit median at 3 bytes per pixel, and at 1 byte those
      // operations marked as refusing it or passing over it.
      if ((op.name.rfind("median8/", 0) == 0 && bpp != 1) || (bpp == 1 && !op.one_byte)) continue;
      // The side is rounded down to stay within the buffer: 2896 at one byte per pixel and 1672 at
      // three.
      const int side = static_cast<int>(std::sqrt(static_cast<double>(kBytes / bpp)));
      // The square is timed once for each operation and pixel size, and all the widths in that row
      // are divided by it.
      const double square = ns_per_byte(op, source, img, side, side, bpp, rounds);
      std::printf("%-16s %3d %7.3f", op.name.c_str(), bpp, square);
      for (int w : kWidths) {
        // Narrower images get taller so that the byte count stays about the same: one column of
        // one byte has 8388608 rows.
        const int h = static_cast<int>(kBytes / (static_cast<std::size_t>(w) * bpp));
        const double ratio = ns_per_byte(op, source, img, w, h, bpp, rounds) / square;
        std::printf(" %6.2f", ratio);
        // The row has no newline yet, so without a flush its numbers could stay in the output
        // buffer while the next widths are timed.
        std::fflush(stdout);
        char label[96];
        std::snprintf(label, sizeof label, "narrow/%s/%dx%dx%d / %dx%dx%d", op.name.c_str(), w, h, bpp, side, side, bpp);
        ratios.push_back({label, ratio});
      }
      std::printf("\n");
    }
  }
  bench::Targets targets("narrow images against a square one of the same bytes", targets_file);
  for (const Miss& m : ratios) targets.check(m.label, m.ratio, kMostNarrow);
  return 0;
}
