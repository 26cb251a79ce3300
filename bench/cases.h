// The benchmarked cases, shared by the native benchmark and the DLL's timing
// loop so that both time exactly the same calls on the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "targets.h"
#include "tavrelo.h"

namespace bench {

// The library's exports as function pointers under their own names, one
// for each export of the library's list of them: linked directly in the
// native benchmark, looked up by name in the DLL.
struct Api {
#define TAVRELO_EXPORT(function, ordinal, command, ...) decltype(&::function) function;
#include "../src/frame/operations.inc"
#undef TAVRELO_EXPORT
};

enum class Source { Noise, Photo };

// The medians' windows timed on the photograph against OpenCV: the
// separable networks and the switch to column histograms.
constexpr int kPhotoMedianWindows[] = {9, 11, 13, 15, 17, 19, 21, 25};

struct Image {
  int width, height, bpp;
  Source source;
  std::size_t bytes() const { return static_cast<std::size_t>(width) * height * bpp; }
  // "3000x2000x3", with "-photo" for the photograph.
  std::string name() const;
};

struct Case {
  std::string name;  // "median/3000x2000x3/5"
  Image image;
  // The operation changes what it reads: every timed call starts from a
  // fresh copy of the image (the copy is not timed).
  bool fresh;
  // Held to the per-level targets (every operation on the standard sizes).
  bool levels;
  std::function<void(const Api&, std::uint8_t*)> run;
  // Null: timed at every level, natively and in the DLLs. Otherwise timed
  // natively only, from the level of this name up, or at the best level
  // alone (kBest).
  const char* from = nullptr;
};
constexpr const char* kBest = "best";

const std::vector<Case>& cases();

// The deterministic bytes of an image.
const std::vector<std::uint8_t>& pixels(const Image& image);

// The fastest of `calls` single calls of the case through `api`, in ms,
// each on a fresh copy of the image where the case asks for one (the copy
// not timed): the DLL benchmark's statistic, on both sides of its ratios.
double fastest_call_ms(const Case& c, const Api& api, int calls);

// A ratio the library is held to: time(name) / time(against) <= target.
// Names are case names, peer names ("cv::medianBlur/3000x2000x3/5",
// "memcpy/3000x2000x3"), or case names with a level ("gamma/3000x2000x3@sse2").
struct Ratio {
  std::string name, against;
  double target;
};
const std::vector<Ratio>& peer_ratios();

// Holds the case's time at each level below AVX2 to its multiple of the
// AVX2 time, under `label`; time(level) is negative where a level was not
// measured, and nothing is held without AVX2.
void check_levels(Targets& targets, const std::string& label, const std::function<double(const char*)>& time);

}  // namespace bench
