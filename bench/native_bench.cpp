// The native library at every instruction-set level this processor runs,
// against memcpy and OpenCV (single-threaded) on the same bytes, with
// Google Benchmark. Prints every target with its ratio from this run and
// writes the times for the DLL's comparison.
//   tavrelo_bench [benchmark flags] [--times FILE] [--targets FILE] [--filter REGEX]
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "../src/frame/dispatch.h"
#include "cases.h"
#include "median_sweep.h"
#include "targets.h"

namespace {

using bench::Case;
using bench::Image;

// Maps a benchmark's name to its time in milliseconds. Recorder fills it during the run and main
// reads it afterwards through time_of. Library cases are stored under "name@level", peers under
// their plain name.
std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}

// With repetitions the fastest counts (as the DLL benchmark's best round):
// on a shared machine the slow ones say more about the neighbours than
// about the code. Without, the single run.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Prints the usual console output and also keeps one time per benchmark. With repetitions that is
// the "min" aggregate, and the single repetitions are passed over; without them it is the only run
// there is. Runs that ended in an error leave no entry, so they later count as not run.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if ((r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") ||
          (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
        times()[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The list expands to the address of each export in list order. The table is filled by position,
// so its members must follow the same order.
const bench::Api kApi = {
#define TAVRELO_EXPORT(function, ordinal, command, ...) &::function,
#include "../src/frame/operations.inc"
#undef TAVRELO_EXPORT
};

// The exports each case calls, from one run of every case through exports
// that only note their names: every export of the library's list must be
// timed by some case.
std::set<std::string>& called() {
  static std::set<std::string> names;
  return names;
}
// The same table with each export replaced by a lambda that records its name. Taking `auto...` and
// capturing nothing, each lambda converts to a function pointer of whatever signature its slot
// has.
const bench::Api kNoting = {
#define TAVRELO_EXPORT(function, ordinal, command, ...) [](auto...) { called().insert(#function); },
#include "../src/frame/operations.inc"
#undef TAVRELO_EXPORT
};
bool every_operation_timed() {
  // The pixel pointer is null because these exports never touch it. A case may therefore only pass
  // the pointer on, and must not read or write pixels itself.
  for (const Case& c : bench::cases()) c.run(kNoting, nullptr);
  bool all = true;
#define TAVRELO_EXPORT(function, ordinal, command, ...)                            \
  if (!called().count(#function)) {                                                \
    std::fprintf(stderr, "no benchmark case times %s\n", #function);               \
    all = false;                                                                   \
  }
#include "../src/frame/operations.inc"
#undef TAVRELO_EXPORT
  return all;
}

// Times one case at one level. The level is selected here and not at registration, since the
// benchmarks run later, one after another, and share that setting.
void run_case(benchmark::State& state, const Case& c, tavrelo::Level level) {
  tavrelo::select_level_for_tests(level);
  const std::vector<std::uint8_t>& source = bench::pixels(c.image);
  std::vector<std::uint8_t> img = source;
  for (auto _ : state) {
    // A case marked fresh gets the original pixels back before each call, outside the timing.
    // Without the mark, each call works on whatever the previous one left in img.
    if (c.fresh) {
      state.PauseTiming();
      std::memcpy(img.data(), source.data(), source.size());
      state.ResumeTiming();
    }
    c.run(kApi, img.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

int cv_type(int bpp) { return CV_MAKETYPE(CV_8U, bpp); }

// The cases and peers whose names match (ECMAScript, as the DLL's loop).
std::regex& wanted() {
  static std::regex r("");
  return r;
}
// Counts everything that passed the filter: one for each level of a case, one for each peer, plus
// the median sweep's own count. If it is still zero before the run, main gives up with an error.
int registered = 0;

// A peer's time on the bytes of `im`: f(src, dst) in every iteration.
template <class F>
void peer(const std::string& name, const Image& im, F f) {
  if (!std::regex_search(name, wanted())) return;
  ++registered;
  // The image and the function are captured by value because they are locals of register_peers,
  // which has returned by the time the benchmark runs. The matrices some peers capture share their
  // data by reference count, so that stays alive too.
  benchmark::RegisterBenchmark(name.c_str(), [im, f](benchmark::State& state) {
    // A private copy, because some peers write their result back into src and the source pixels
    // are shared with other benchmarks.
    std::vector<std::uint8_t> img = bench::pixels(im);
    cv::Mat src(im.height, im.width, cv_type(im.bpp), img.data()), dst;
    for (auto _ : state) {
      f(src, dst);
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
}

void register_peers() {
  const Image s1{3000, 2000, 1, bench::Source::Noise}, s3{3000, 2000, 3, bench::Source::Noise},
      s4{3000, 2000, 4, bench::Source::Noise}, small{256, 256, 3, bench::Source::Noise},
      large{8000, 6000, 3, bench::Source::Noise};
  for (const Image& im : {s3, s4}) {
    peer("memcpy/" + im.name(), im, [](cv::Mat& src, cv::Mat& dst) {
      // Allocates on the first iteration only, so that later ones time the copy alone.
      if (dst.empty()) dst.create(src.size(), src.type());
      std::memcpy(dst.data, src.data, src.total() * src.elemSize());
    });
  }
  cv::Mat lut(1, 256, CV_8U);
  // The table inverts a byte: 0 becomes 255 and 255 becomes 0.
  for (int i = 0; i < 256; ++i) lut.at<std::uint8_t>(i) = static_cast<std::uint8_t>(255 - i);
  for (const Image& im : {s3, small})
    peer("cv::LUT/" + im.name(), im, [lut](cv::Mat& src, cv::Mat&) { cv::LUT(src, lut, src); });
  peer("cv::add/" + s4.name(), s4,
       [](cv::Mat& src, cv::Mat&) { cv::add(src, cv::Scalar(20, 20, 20, 0), src); });
  peer("cv::cvtColor/" + s3.name(), s3,
       [](cv::Mat& src, cv::Mat& dst) { cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY); });
  // The weights are 16 of 1/48 round the edge, eight of 2/48 inside it and 16/48 at the centre,
  // which add up to 1.
  cv::Mat k(5, 5, CV_32F, cv::Scalar(1.0f / 48));
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) k.at<float>(y, x) = 2.0f / 48;
  k.at<float>(2, 2) = 16.0f / 48;
  for (const Image& im : {s3, s4})
    peer("cv::filter2D/" + im.name(), im, [k](cv::Mat& src, cv::Mat& dst) { cv::filter2D(src, dst, -1, k); });
  for (const Image& im : {s3, s1})
    for (int size : {3, 5, 7, 9, 15, 31, 63, 127})
      peer("cv::medianBlur/" + im.name() + "/" + std::to_string(size), im,
           [size](cv::Mat& src, cv::Mat& dst) { cv::medianBlur(src, dst, size); });
  for (int size : {3, 5})
    peer("cv::medianBlur/" + large.name() + "/" + std::to_string(size), large,
         [size](cv::Mat& src, cv::Mat& dst) { cv::medianBlur(src, dst, size); });
  for (const Image& im : {Image{3000, 2000, 3, bench::Source::Photo}, Image{3000, 2000, 1, bench::Source::Photo}})
    for (int size : bench::kPhotoMedianWindows)
      peer("cv::medianBlur/" + im.name() + "/" + std::to_string(size), im,
           [size](cv::Mat& src, cv::Mat& dst) { cv::medianBlur(src, dst, size); });
}

using bench::take_option;

}  // namespace

int main(int argc, char** argv) {
  // These options are taken before benchmark::Initialize, as the check for unrecognised arguments
  // further down would otherwise stop the program on them.
  const char* times_file = take_option(argc, argv, "--times");
  const char* targets_file = take_option(argc, argv, "--targets");
  if (const char* filter = take_option(argc, argv, "--filter")) wanted() = std::regex(filter);
  tavrelo::Level top = tavrelo::best_level();
  // The variable can only lower the level: a request above what the processor runs leaves top as
  // it is, and an unknown name ends the program.
  if (const char* asked = std::getenv("TAVRELO_ISA")) {
    tavrelo::Level cap;
    if (!tavrelo::parse_level(asked, cap)) {
      std::fprintf(stderr, "TAVRELO_ISA=%s: unknown level\n", asked);
      return 2;
    }
    if (cap < top) top = cap;
  }
  // Runs before anything is registered, so a list with an untimed export fails at once and costs
  // no benchmark time.
  if (!every_operation_timed()) return 2;
  // Keeps OpenCV on one thread; otherwise it could spread a peer's work over several cores and the
  // ratios would not compare like with like.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const char* best = tavrelo::level_name(top);
  for (const Case& c : bench::cases()) {
    // A case without a starting level begins at level 0, and one whose text names no level, such
    // as kBest, runs at the top level only. A case starting at level 1 with a top of 3 is
    // registered three times. If the start lies above the top, it is not registered at all.
    tavrelo::Level from{};
    if (c.from && !tavrelo::parse_level(c.from, from)) from = top;  // kBest
    // The filter sees the case's name without its "@level" ending, so a match brings in all of the
    // case's levels.
    for (int l = static_cast<int>(from); l <= static_cast<int>(top) && std::regex_search(c.name, wanted());
         ++l, ++registered) {
      const auto level = static_cast<tavrelo::Level>(l);
      // The case is captured by reference, so the list returned by bench::cases() must stay in
      // place until the run is over.
      benchmark::RegisterBenchmark((c.name + "@" + tavrelo::level_name(level)).c_str(),
                                   [&c, level](benchmark::State& s) { run_case(s, c, level); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->ComputeStatistics("min", fastest);
    }
  }
  register_peers();
  registered += bench::register_median_sweep(kApi, wanted(), top);
  if (registered == 0) {
    std::fprintf(stderr, "no case or peer matches the filter\n");
    return 2;
  }
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Looks for the exact name first, which finds peers and names that already carry a level.
  // Failing that, it tries the name at the highest level of this run, so a bare case name means
  // its best level. The result is -1 if neither was run, and callers test for a time above zero.
  auto time_of = [&](const std::string& name) -> double {
    auto t = times().find(name);
    if (t == times().end()) t = times().find(name + "@" + best);
    return t == times().end() ? -1 : t->second;
  };
  if (times_file) {
    if (std::FILE* f = std::fopen(times_file, "w")) {
      // The best level's time under the case's name, and each level's
      // under "name@level", for the DLL's comparison at every level.
      for (const Case& c : bench::cases()) {
        if (time_of(c.name) > 0) std::fprintf(f, "%s %.6f\n", c.name.c_str(), time_of(c.name));
        // Goes through all levels from 0, including those below a case's starting level; these
        // have no entry and so no line in the file.
        for (int l = 0; l <= static_cast<int>(top); ++l) {
          const std::string at = c.name + "@" + tavrelo::level_name(static_cast<tavrelo::Level>(l));
          const auto t = times().find(at);
          if (t != times().end()) std::fprintf(f, "%s %.6f\n", at.c_str(), t->second);
        }
      }
      std::fclose(f);
    }
  }
  bench::print_median_sweep(time_of);
  bench::Targets targets("native library, single-threaded", targets_file);
  for (const bench::Ratio& r : bench::peer_ratios()) {
    const double a = time_of(r.name), b = time_of(r.against);
    const std::string label = r.name + " / " + r.against;
    // If only one side was run the target is listed as skipped, and if neither was it is left out,
    // so a filtered run reports on just what it touched.
    if (a > 0 && b > 0)
      targets.check(label, a / b, r.target);
    else if (a > 0 || b > 0)
      targets.skip(label, "one side was not run");
  }
  // Only cases that ask for it have their levels compared. The callback returns -1 for a level
  // that was not run.
  for (const Case& c : bench::cases())
    if (c.levels)
      bench::check_levels(targets, c.name, [&](const char* level) { return time_of(c.name + "@" + level); });
  bench::check_median_sweep(time_of, targets);
  return 0;
}
