#include "operations.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace test {

const Operation& operation(const std::string& name) {
  for (const Operation& op : operations())
    if (name == op.name) return op;
  std::fprintf(stderr, "no export %s\n", name.c_str());
  std::abort();
}

bool set_value(Call& c, const std::string& name, double value) {
  bool found = false;
#define TAVRELO_P(kind, ...) TAVRELO_SET_##kind(__VA_ARGS__)
#define TAVRELO_SET_pixels(n) false
#define TAVRELO_SET_target(n) false
#define TAVRELO_SET_width(n) false
#define TAVRELO_SET_height(n) false
#define TAVRELO_SET_depth(n) false
#define TAVRELO_SET_real(n, ...) (name == #n && (c.n = static_cast<float>(value), true))
#define TAVRELO_SET_integer(n, ...) (name == #n && (c.n = static_cast<std::int32_t>(value), true))
#define TAVRELO_EXPORT(function, ordinal, command, ...) \
  for (bool hit : {false, __VA_ARGS__}) found = found || hit;
#include "../../src/frame/operations.inc"
#undef TAVRELO_EXPORT
#undef TAVRELO_P
  return found;
}

bool set_real(Call& c, const std::string& name, float value) {
  bool found = false;
#define TAVRELO_P(kind, ...) TAVRELO_REAL_##kind(__VA_ARGS__)
#define TAVRELO_REAL_pixels(n) false
#define TAVRELO_REAL_target(n) false
#define TAVRELO_REAL_width(n) false
#define TAVRELO_REAL_height(n) false
#define TAVRELO_REAL_depth(n) false
#define TAVRELO_REAL_integer(n, ...) false
#define TAVRELO_REAL_real(n, ...) (name == #n && (c.n = value, true))
#define TAVRELO_EXPORT(function, ordinal, command, ...) \
  for (bool hit : {false, __VA_ARGS__}) found = found || hit;
#include "../../src/frame/operations.inc"
#undef TAVRELO_EXPORT
#undef TAVRELO_P
  return found;
}

Call typical_call(const Operation& op, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                  std::int32_t bytes_per_pixel, std::uint8_t* target) {
  Call c;
  c.pixels = pixels;
  c.target = target;
  c.width = width;
  c.height = height;
  c.bytesPerPixel = bytes_per_pixel;
  for (const Param& p : op.params)
    if (p.kind == Kind::Real || p.kind == Kind::Integer) set_value(c, p.name, p.typical);
  return c;
}

std::vector<Variant> variants(const Operation& op, std::uint8_t* pixels, std::int32_t width,
                              std::int32_t height, std::int32_t bytes_per_pixel, std::uint8_t* target) {
  // The values that choose another kernel or form (the typical one first).
  static const struct {
    const char* function;
    const char* param;
    std::vector<double> values;
  } kPaths[] = {
      // Networks of 3 to 9, column histograms of 8-bit counts (up to 15),
      // of 16-bit window counts (up to 255), of 16-bit column counts, and of
      // windows wider than most images.
      {"gfxMedianFilter", "windowSize", {5, 6, 7, 8, 9, 10, 15, 31, 257, 70001}},
      {"gfxMedianFilter8Bit", "windowSize", {4, 7, 11, 31, 301}},
      {"gfxBlur", "passes", {2}},
      {"gfxSharpen", "passes", {2}},
      {"gfxGrayscale", "weighted", {0}},
      {"gfxMonoThreshold", "threshold", {-90}},
      {"gfxBrightness", "brightness", {-20, 2147483600}},
  };
  std::vector<Variant> out = {{op.name, typical_call(op, pixels, width, height, bytes_per_pixel, target)}};
  for (const auto& path : kPaths) {
    if (std::string(path.function) != op.name) continue;
    for (double v : path.values) {
      Variant variant = out.front();
      variant.label += std::string(" ") + path.param + "=" + std::to_string(static_cast<long long>(v));
      set_value(variant.call, path.param, v);
      out.push_back(variant);
    }
  }
  return out;
}

}  // namespace test
