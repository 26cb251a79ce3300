// Benchmark entry: runs the registered benchmarks, then prints each ratio
// the library is held to, with its target, from the same run.
#include "bench_common.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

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
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times()[r.run_name.str()] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
        times()[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

namespace bench {

std::vector<Ratio>& ratios() {
  static std::vector<Ratio> r;
  return r;
}

}  // namespace bench

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  Recorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-44s %-22s %8s %8s  %s\n", "ratio", "against", "value", "target", "");
  int missed = 0;
  for (const bench::Ratio& r : bench::ratios()) {
    auto a = times().find(r.name), b = times().find(r.against);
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
