/*
 * Prints measured ratios beside their upper limits, mirrors each row to an optional file opened
 * for appending, and reports the number missed on destruction; also pulls options out of argv.
 */
#include "targets.h"

#include <cstring>

namespace bench {

Targets::Targets(const char* title, const char* file) : out_(file ? std::fopen(file, "a") : nullptr) {
  if (file && !out_) std::fprintf(stderr, "cannot append to %s\n", file);
  std::printf("\n%s\n%-58s %8s %8s\n", title, "ratio", "value", "target");
}

Targets::~Targets() {
  std::printf("%d target%s missed\n", missed_, missed_ == 1 ? "" : "s");
  if (out_) std::fclose(out_);
}

void Targets::check(const std::string& ratio, double value, double target) {
  // The unrounded numbers decide: 0.3332 against 1/3 is met, though the row shows 0.333 and 0.33.
  // A NaN value counts as missed.
  const bool met = value <= target;
  missed_ += !met;
  const char* verdict = met ? "met" : "MISSED";
  std::printf("%-58s %8.3f %8.2f  %s\n", ratio.c_str(), value, target, verdict);
  if (out_) std::fprintf(out_, "%s %.3f %.2f %s\n", verdict, value, target, ratio.c_str());
}

void Targets::skip(const std::string& ratio, const std::string& why) {
  std::printf("%-58s %8s %8s  not measured: %s\n", ratio.c_str(), "-", "-", why.c_str());
  if (out_) std::fprintf(out_, "unmeasured - - %s (%s)\n", ratio.c_str(), why.c_str());
}

const char* take_option(int& argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) != 0) continue;
    const char* value = argv[i + 1];
    // Runs up to argv[argc], so the closing null pointer moves down too.
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return value;
  }
  return nullptr;
}

}  // namespace bench
