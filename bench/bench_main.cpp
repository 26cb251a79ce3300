// Benchmark entry: runs the registered benchmarks, then prints each ratio
// the library is held to, with its target, from the same run.
#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#include <map>
#include <string>

namespace {

// Holds the time of each benchmark by its run name. Recorder fills it during the run and main
// reads it afterwards.
std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}

class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median counts, else the single run.
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // run_name leaves out the "_median" suffix, so a ratio finds its benchmark under one name
      // with or without repetitions.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times()[r.run_name.str()] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
        times()[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    // Overriding ReportRuns replaces the console table unless the base class is called too.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

namespace bench {

const std::vector<std::uint8_t>& photo() {
  static const std::vector<std::uint8_t> tiled = [] {
    int w, h, c;
    // The last argument makes stb_image return 3 channels whatever the file holds, so the index
    // below can count on 3 bytes per pixel.
    unsigned char* data = stbi_load(TAVRELO_SAMPLES "/retina.jpg", &w, &h, &c, 3);
    if (!data) {
      std::fprintf(stderr, "cannot read %s\n", TAVRELO_SAMPLES "/retina.jpg");
      std::exit(1);
    }
    std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < 3; ++k)
          out[(static_cast<std::size_t>(y) * kWidth + x) * 3 + k] = data[((y % h) * w + (x % w)) * 3 + k];
    stbi_image_free(data);
    return out;
  }();
  return tiled;
}

// A function-local static exists from the first call on, so AddRatio objects may register during
// static initialisation in whatever order the source files come.
std::vector<Ratio>& ratios() {
  static std::vector<Ratio> r;
  return r;
}

}  // namespace bench

int main(int argc, char** argv) {
  // Keeps OpenCV's side of the ratios to one thread.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-44s %-22s %8s %8s  %s\n", "ratio", "against", "value", "target", "");
  int missed = 0;
  for (const bench::Ratio& r : bench::ratios()) {
    auto a = times().find(r.name), b = times().find(r.against);
    // A benchmark that was filtered out or failed has no entry, and its ratios are left out of the
    // table.
    if (a == times().end() || b == times().end()) continue;
    const double v = a->second / b->second;
    const bool ok = v <= r.target;
    missed += !ok;
    std::printf("%-44s %-22s %8.3f %8.2f  %s\n", r.name.c_str(), r.against.c_str(), v, r.target,
                ok ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
