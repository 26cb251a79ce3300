/*
 * Finds exports by name and builds the argument sets that tests pass to them. field turns a
 * parameter name into a pointer to the matching member of a Call, and the two setters write
 * through that pointer. typical_call fills a Call from an operation's parameter list; variants
 * copies that result and changes one value in each copy. The copies hold the same pixel and target
 * pointers, so a call that works in place changes the image the others see.
 */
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

namespace {

// The field of the parameter of that name, of whichever type it is.
struct Field {
  float* real = nullptr;
  std::int32_t* integer = nullptr;
};
Field field(Call& c, const std::string& name) {
  Field f;
#define TAVRELO_P(kind, ...) TAVRELO_FIELD_##kind(__VA_ARGS__)
#define TAVRELO_FIELD_pixels(n) false
#define TAVRELO_FIELD_target(n) false
#define TAVRELO_FIELD_width(n) false
#define TAVRELO_FIELD_height(n) false
#define TAVRELO_FIELD_depth(n) false
#define TAVRELO_FIELD_real(n, ...) (name == #n && (f.real = &c.n))
#define TAVRELO_FIELD_integer(n, ...) (name == #n && (f.integer = &c.n))
// Each export expands to a list of bools, evaluated left to right, in which a matching name stores
// the member's address by way of &&. The leading false gives the list an element even for an
// export without parameters. A name that several exports share, such as passes, stores the same
// address again.
#define TAVRELO_EXPORT(function, ordinal, command, ...) (void)std::initializer_list<bool>{false, __VA_ARGS__};
#include "../../src/frame/operations.inc"
#undef TAVRELO_EXPORT
#undef TAVRELO_P
  return f;
}

}  // namespace

bool set_value(Call& c, const std::string& name, double value) {
  const Field f = field(c, name);
  if (f.real) *f.real = static_cast<float>(value);
  // The cast drops any fraction, and the value must fit 32 bits, as 2147483600 in variants does.
  if (f.integer) *f.integer = static_cast<std::int32_t>(value);
  return f.real || f.integer;
}

bool set_real(Call& c, const std::string& name, float value) {
  const Field f = field(c, name);
  if (f.real) *f.real = value;
  return f.real != nullptr;
}

Call typical_call(const Operation& op, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                  std::int32_t bytes_per_pixel, std::uint8_t* target) {
  Call c;
  c.pixels = pixels;
  c.target = target;
  c.width = width;
  c.height = height;
  c.bytesPerPixel = bytes_per_pixel;
  // Value members that op does not take stay at the zeros a Call starts with.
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
      // Copying the first entry, not the latest, keeps each variant one value away from the
      // typical call.
      Variant variant = out.front();
      variant.label += std::string(" ") + path.param + "=" + std::to_string(static_cast<long long>(v));
      set_value(variant.call, path.param, v);
      out.push_back(variant);
    }
  }
  return out;
}

}  // namespace test
