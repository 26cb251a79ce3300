// The median's window sweep: every window a user is likely to pick, from 3
// to past both sides of the 3000 x 2000 photograph, at one and three bytes
// per pixel, at the best level, with cv::medianBlur on the same bytes
// where OpenCV takes the window (odd ones up to 255). Printed as a table
// of ns per pixel; from window 127 on, no window may cost more than twice
// window 127. And narrow images (one pixel wide, one row, four columns)
// against a square one of the same bytes: at most four times its time.
#pragma once

#include <functional>
#include <regex>
#include <string>

#include "../src/frame/dispatch.h"
#include "cases.h"
#include "targets.h"

namespace bench {

// Registers the sweep's benchmarks whose names match `wanted`, the
// library's at `level`; returns how many.
int register_median_sweep(const Api& api, const std::regex& wanted, tavrelo::Level level);

// The table, and the targets, from the times of the run (ms; negative
// where a benchmark was not run).
void print_median_sweep(const std::function<double(const std::string&)>& time_of);
void check_median_sweep(const std::function<double(const std::string&)>& time_of, Targets& targets);

}  // namespace bench
