// Writes the table of cases that the Python package is checked against, one
// JSON object per line: the C tests' random images of awkward sizes, each
// function's parameters, and the bytes the plain reference gives.
//   tavrelo_python_cases FILE
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../../tests/support/gamma_tables.h"
#include "../../tests/support/images.h"
#include "../../tests/support/reference.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One argument of an operation: the JSON key it is written under and how its value is printed. A
// real one goes out as a single with nine significant digits, any other as a whole number.
struct Param {
  const char* name;
  bool real;
};
using Values = std::vector<double>;
// Rewrites the image as the reference does (the channel copy replaces it by
// the target).
using Reference = std::function<void(Bytes&, int w, int h, int bpp, const Values&)>;

// One row of the table. The loop in main needs nothing else, so a new operation takes only a new
// row.
struct Operation {
  const char* name;
  std::vector<Param> params;
  // Each set holds its numbers in the order of params. An operation without parameters still needs
  // one empty set, because main takes an index modulo the number of sets.
  std::vector<Values> values;  // one set per case, in turn
  std::vector<int> depths;
  int min_side;                // smaller images are left as they are
  Reference reference;
};

// Built at the first call and kept until exit, so the returned reference stays valid.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      {"gamma", {{"gamma", true}}, {{2.2}, {0.45}, {-1.5}}, {1, 2, 3}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         // The gamma table as the library computes it: the values have tests of
         // their own against MPFR.
         ref::per_pixel_walk(p.data(), w, h, bpp, test::gamma_table(static_cast<float>(v[0])));
       }},
      {"contrast", {{"contrast", true}}, {{1.5}, {0.37}, {-1.5}}, {1, 2, 3}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         // The value is narrowed to a single here and again when it is printed, so the reference
         // works with the same number the table records.
         ref::per_pixel_walk(p.data(), w, h, bpp, ref::contrast_table(static_cast<float>(v[0])));
       }},
      {"brightness", {{"brightness", false}}, {{-300}, {-7}, {40}, {200}}, {1, 2, 3, 4}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         ref::per_pixel_walk(p.data(), w, h, bpp, ref::brightness_table(static_cast<int>(v[0])));
       }},
      {"window", {{"slope", true}, {"level", false}}, {{1.5, 0}, {0.5, -20}, {-1.0, 13}},
       {1, 2, 3}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         // The order of v follows the row's params: slope first, then level.
         ref::per_byte_walk(p.data(), w, h, bpp,
                            ref::window_table(static_cast<float>(v[0]), static_cast<int>(v[1])));
       }},
      {"grayscale", {{"weighted", false}}, {{1}, {0}}, {2, 3}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         ref::grayscale(p.data(), w, h, bpp, v[0] != 0);
       }},
      {"mono_threshold", {{"threshold", false}}, {{100}, {-37}, {0}, {300}}, {1, 2, 3, 4}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         // The thresholds -37 and 300 lie outside the range of a byte, so both extremes are
         // covered besides 0 and 100.
         ref::mono_threshold(p.data(), w, h, bpp, static_cast<int>(v[0]));
       }},
      {"copy_to_8bit", {}, {{}}, {2, 3, 4}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values&) {
         Bytes target(static_cast<std::size_t>(w) * h, 0);
         ref::copy_to_8bit(target.data(), p.data(), w, h, bpp);
         // The result has one byte per pixel, so expected is shorter than input: a 3 x 3 image at
         // depth 4 has 36 bytes going in and 9 coming out.
         p = target;
       }},
      {"basic_template", {}, {{}}, {1, 2, 3, 4}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values&) {
         ref::basic_template(p.data(), w, h, bpp);
       }},
      {"despeckle", {{"tolerance", false}}, {{0}, {150}, {300}}, {1, 2, 3}, 3,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         ref::despeckle(p.data(), w, h, bpp, static_cast<int>(v[0]));
       }},
      {"despeckle_crude", {{"tolerance", false}}, {{0}, {150}, {300}}, {1, 2, 3}, 3,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         ref::despeckle_crude(p.data(), w, h, bpp, static_cast<int>(v[0]));
       }},
      {"sharpen", {{"passes", false}}, {{1}, {2}}, {1, 2, 3, 4}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         // The first argument picks the filter: false here, true in the blur row.
         ref::convolve(false, p.data(), w, h, bpp, static_cast<int>(v[0]));
       }},
      {"blur", {{"passes", false}}, {{1}, {2}}, {1, 2, 3, 4}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         ref::convolve(true, p.data(), w, h, bpp, static_cast<int>(v[0]));
       }},
      {"median_filter", {{"window_size", false}}, {{3}, {4}, {5}, {7}}, {1, 2, 3}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         ref::median(p.data(), w, h, bpp, static_cast<int>(v[0]));
       }},
      {"median_filter_8bit", {{"window_size", false}}, {{3}, {5}, {9}}, {1}, 1,
       [](Bytes& p, int w, int h, int bpp, const Values& v) {
         ref::median(p.data(), w, h, bpp, static_cast<int>(v[0]));
       }},
  };
  return table;
}

// Two lowercase digits per byte, high half first: 167 gives 10 and 7, written a7.
std::string hex(const Bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (auto v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

}  // namespace

// Exits with 2 for a wrong command line and 1 when the file cannot be opened or closed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 3},  {4, 3},
                                       {5, 5}, {17, 3}, {33, 7}, {100, 9}, {257, 5}};
  int seed = 0;
  for (const Operation& op : operations()) {
    for (std::size_t s = 0; s < std::size(sizes); ++s) {
      const auto [w, h] = sizes[s];
      // Skipped sizes still advance s, so the choice of parameters depends on the size's place in
      // the list. With min_side 3 the first size used is 3 x 3, at s = 3.
      if (w < op.min_side || h < op.min_side) continue;
      // The set index moves with both size and depth: for median_filter at s = 9 and d = 2, 11
      // modulo 4 is 3, which is window 7.
      for (std::size_t d = 0; d < op.depths.size(); ++d) {
        const int bpp = op.depths[d];
        // A one-pixel image of 2 bytes per pixel keeps its grey bytes.
        if (std::string(op.name) == "grayscale" && bpp == 2 && w * h == 1) continue;
        // Every parameter set meets every depth across the sizes.
        const Values& v = op.values[(s + d) % op.values.size()];
        // The seed grows only for cases that are written, so adding, removing or reordering rows,
        // sizes or depths changes the images of the cases after them.
        Bytes img = test::random_bytes(static_cast<std::size_t>(w) * h * bpp, ++seed);
        // Taken before the reference runs, since that overwrites img.
        const std::string input = hex(img);
        op.reference(img, w, h, bpp, v);
        // The record is written in pieces; without parameters args stays an empty object. The
        // first gamma, 2.2, is printed as 2.20000005.
        std::fprintf(out, "{\"op\": \"%s\", \"args\": {", op.name);
        for (std::size_t k = 0; k < op.params.size(); ++k) {
          // Nine digits bring a single back exactly.
          std::fprintf(out, op.params[k].real ? "%s\"%s\": %.9g" : "%s\"%s\": %.0f",
                       k ? ", " : "", op.params[k].name,
                       op.params[k].real ? static_cast<float>(v[k]) : v[k]);
        }
        std::fprintf(out,
                     "}, \"width\": %d, \"height\": %d, \"bytes_per_pixel\": %d, "
                     "\"input\": \"%s\", \"expected\": \"%s\"}\n",
                     w, h, bpp, input.c_str(), hex(img).c_str());
      }
    }
  }
  // Buffered output may reach the file only at this point, so a failed close also counts as a
  // failed run.
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
