// The strip scheduler: one call on an 8000 x 6000 x 3 photograph on every
// core against the same call on one, the bytes compared, over the windows
// and passes a user picks; the time spent copying rows into the strips and
// back against the time in the library.
//   tavrelo_strips_bench [--targets FILE] [--times FILE] [--threads N] [--strips N] [--filter TEXT]
// --times writes each case's time on all threads ("median/15 0.1234"), for
// the Python package's comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../host/strips.h"
#include "cases.h"
#include "targets.h"

namespace {

using namespace tavrelo::host;

struct Case {
  std::string name;
  Op op;
  float real;
  int integer;
  double target;  // all threads / one thread at most; 0: none
};

using bench::take_option;

struct Timing {
  double seconds = 1e300;
  Result result;
};

// The best of `runs`, each from a fresh copy of the source (not timed).
unsigned forced_strips = 0;  // --strips: this many, as the scheduler's tests force them

Timing best(Pool* pool, const Case& c, const bench::Image& im, const std::vector<std::uint8_t>& source,
            std::vector<std::uint8_t>& img, unsigned threads, int runs) {
  Timing t;
  for (int r = 0; r < runs; ++r) {
    img = source;
    Call call{c.op, c.real, c.integer, img.data(), im.width, im.height, im.bpp, nullptr};
    Options o;
    o.threads = threads;
    if (threads > 1) o.strips = forced_strips;
    const auto start = std::chrono::steady_clock::now();
    const Result result = tavrelo::host::run(pool, call, o);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < t.seconds) t = {s, result};
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const char* targets_file = take_option(argc, argv, "--targets");
  const char* times_file = take_option(argc, argv, "--times");
  const char* filter = take_option(argc, argv, "--filter");
  const char* threads_option = take_option(argc, argv, "--threads");
  if (const char* strips = take_option(argc, argv, "--strips")) forced_strips = static_cast<unsigned>(std::atoi(strips));
  const unsigned threads = threads_option ? static_cast<unsigned>(std::atoi(threads_option))
                                          : std::max(1u, std::thread::hardware_concurrency());
  const bench::Image im{8000, 6000, 3, bench::Source::Photo};
  const std::vector<std::uint8_t>& source = bench::pixels(im);
  std::vector<Case> cases;
  for (int w : {3, 4, 5, 7, 9, 11, 15, 21, 31}) {
    const double target = w == 3 ? 1.0 / 3 : w == 5 ? 1.0 / 5 : w == 15 || w == 31 ? 1.0 / 8 : 0;
    cases.push_back({"median/" + std::to_string(w), Op::MedianFilter, 0, w, target});
  }
  for (int p : {1, 2, 4}) cases.push_back({"blur/" + std::to_string(p), Op::Blur, 0, p, p == 1 ? 1.0 / 4 : 0});
  cases.push_back({"sharpen/1", Op::Sharpen, 0, 1, 0});
  cases.push_back({"despeckle-crude/130", Op::DespeckleCrude, 0, 130, 0});
  cases.push_back({"gamma/2.2", Op::Gamma, 2.2f, 0, 0});
  cases.push_back({"template", Op::BasicTemplate, 0, 0, 0});

  Pool pool(threads - 1);
  std::printf("strip scheduler: %d x %d x %d photograph, %u threads against 1, best of 5 (one thread: 3)\n",
              im.width, im.height, im.bpp, threads);
  std::printf("%-22s %10s %10s %8s %8s %12s %9s\n", "case", "1 thread", "threads", "speed-up", "strips",
              "copy/library", "work");
  bench::Targets targets(("strip scheduler, " + std::to_string(threads) + " threads against 1").c_str(),
                         targets_file);
  std::FILE* times = times_file ? std::fopen(times_file, "w") : nullptr;
  std::vector<std::uint8_t> one_img, all_img;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::pair<double, double>>> checks;
  for (const Case& c : cases) {
    if (filter && c.name.find(filter) == std::string::npos) continue;
    const Timing one = best(&pool, c, im, source, one_img, 1, 3);
    const Timing all = best(&pool, c, im, source, all_img, threads, 5);
    const bool same = one_img == all_img;
    const double copy_share = all.result.library_seconds > 0 ? all.result.copy_seconds / all.result.library_seconds : 0;
    std::printf("%-22s %9.1fms %9.1fms %7.2fx %7u%s %12.3f %9.2f%s\n", c.name.c_str(), one.seconds * 1e3,
                all.seconds * 1e3, one.seconds / all.seconds, all.result.strips, all.result.in_place ? "*" : " ",
                copy_share, all.result.library_seconds / one.seconds, same ? "" : "  BYTES DIFFER");
    if (times) std::fprintf(times, "%s %.6f\n", c.name.c_str(), all.seconds);
    if (!same) checks.push_back({c.name + ": the same bytes (0 = yes)", {1, 0}});
    if (c.target > 0) {
      checks.push_back({c.name + " " + std::to_string(threads) + " threads / 1 thread", {all.seconds / one.seconds, c.target}});
      checks.push_back({c.name + " strip copies / library time", {copy_share, 0.25}});
    }
  }
  if (times) std::fclose(times);
  for (const auto& [label, v] : checks) targets.check(label, v.first, v.second);
  return 0;
}
