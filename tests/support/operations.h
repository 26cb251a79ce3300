// The sixteen exports as the tests see them, made from the library's one
// list of them (src/frame/operations.inc): names, ordinals, parameters with
// their ranges, and a call of each with its values given by the
// interface's parameter names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavrelo.h"

namespace test {

enum class Kind { Pixels, Target, Width, Height, Depth, Real, Integer };

struct Param {
  Kind kind;
  const char* name;
  // For reals and integers: the value a user would first pick, and the
  // values that act differently (operations.inc).
  double typical, low, high;
};

// The arguments of one call, by the interface's parameter names.
struct Call {
  std::uint8_t* pixels = nullptr;
  std::uint8_t* target = nullptr;
  std::int32_t width = 0, height = 0, bytesPerPixel = 0;
  float gamma = 0, contrast = 0, slope = 0;
  std::int32_t brightness = 0, level = 0, weighted = 0, threshold = 0, reserved = 0, tolerance = 0,
               passes = 0, windowSize = 0;
};

struct Operation {
  const char* name;     // "gfxBlur"
  int ordinal;
  const char* command;  // "blur"; empty for the graphics session
  std::vector<Param> params;
  void (*call)(const Call& c);

  int arg_bytes() const { return 4 * static_cast<int>(params.size()); }
  std::string decorated() const { return std::string(name) + "@" + std::to_string(arg_bytes()); }
  bool takes(Kind k) const {
    for (const Param& p : params)
      if (p.kind == k) return true;
    return false;
  }
  // An image operation (every export but the graphics session's two).
  bool image() const { return takes(Kind::Pixels); }
};

// The call of each export with the arguments of a Call.
#define TAVRELO_P(kind, ...) TAVRELO_ARG_##kind(__VA_ARGS__)
#define TAVRELO_ARG_pixels(n) c.pixels
#define TAVRELO_ARG_target(n) c.target
#define TAVRELO_ARG_width(n) c.width
#define TAVRELO_ARG_height(n) c.height
#define TAVRELO_ARG_depth(n) c.bytesPerPixel
#define TAVRELO_ARG_real(n, ...) &c.n
#define TAVRELO_ARG_integer(n, ...) c.n
#define TAVRELO_EXPORT(function, ordinal, command, ...) \
  inline void call_##function([[maybe_unused]] const Call& c) { function(__VA_ARGS__); }
#include "../../src/frame/operations.inc"
#undef TAVRELO_EXPORT
#undef TAVRELO_P

inline const std::vector<Operation>& operations() {
#define TAVRELO_P(kind, ...) TAVRELO_PARAM_##kind(__VA_ARGS__)
#define TAVRELO_PARAM_pixels(n) Param{Kind::Pixels, #n, 0, 0, 0}
#define TAVRELO_PARAM_target(n) Param{Kind::Target, #n, 0, 0, 0}
#define TAVRELO_PARAM_width(n) Param{Kind::Width, #n, 0, 0, 0}
#define TAVRELO_PARAM_height(n) Param{Kind::Height, #n, 0, 0, 0}
#define TAVRELO_PARAM_depth(n) Param{Kind::Depth, #n, 0, 0, 0}
#define TAVRELO_PARAM_real(n, typical, low, high) Param{Kind::Real, #n, typical, low, high}
#define TAVRELO_PARAM_integer(n, typical, low, high) Param{Kind::Integer, #n, typical, low, high}
#define TAVRELO_EXPORT(function, ordinal, command, ...) \
  Operation{#function, ordinal, #command, {__VA_ARGS__}, &call_##function},
  static const std::vector<Operation> list = {
#include "../../src/frame/operations.inc"
  };
#undef TAVRELO_EXPORT
#undef TAVRELO_P
  return list;
}

// The export of that name; aborts the test program for an unknown one.
const Operation& operation(const std::string& name);

// Sets the parameter of that name; false when no export has one.
bool set_value(Call& c, const std::string& name, double value);
// The same for a real parameter, every bit of the value kept.
bool set_real(Call& c, const std::string& name, float value);

// A call of op on the image with every other value its typical one.
Call typical_call(const Operation& op, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                  std::int32_t bytes_per_pixel, std::uint8_t* target = nullptr);

// The calls that take an operation's paths on an image: its typical call
// and, for the operations whose parameters choose among kernels or forms,
// one call for each (the median's window sizes, the blur's passes, ..).
struct Variant {
  std::string label;  // "gfxMedianFilter windowSize=15"
  Call call;
};
std::vector<Variant> variants(const Operation& op, std::uint8_t* pixels, std::int32_t width,
                              std::int32_t height, std::int32_t bytes_per_pixel,
                              std::uint8_t* target = nullptr);

}  // namespace test
