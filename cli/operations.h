// The operations the tavrelo command offers: one table entry each, with the
// library's own parameter names, their ranges and defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Interleaved 8-bit pixels; with `alpha` the last of the channels is alpha.
struct Image {
  int width = 0, height = 0, channels = 0;
  bool alpha = false;
  std::vector<std::uint8_t> pixels;
};

enum class Kind { Integer, Real };

struct Param {
  const char* name;
  Kind kind;
  double fallback;  // the default
  double min, max;
  const char* help;
};

struct Values {
  std::vector<double> v;  // in the order of the operation's params
};

struct Operation {
  const char* name;      // on the command line
  const char* function;  // in the library
  const char* summary;
  std::vector<Param> params;
  void (*apply)(Image& img, int bytes_per_pixel, const Values& values);
};

const std::vector<Operation>& operations();
const Operation* find_operation(const std::string& name);

}  // namespace cli
