// Every operation split into strips or runs gives the bytes of one call on
// the whole image: odd sizes, strips of one row, windows and halos larger
// than a strip and than the image, every depth; nothing outside the
// buffers is touched, and a refused depth warns once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../src/neighbourhood/median/networks.h"
#include "../../tests/support/operations.h"
#include "../../tests/support/images.h"
#include "../../tests/support/warning_spy.h"
#include "strips.h"

namespace {

using namespace tavrelo::host;

// One pool of three workers for all the tests here, built on first use and kept until the program
// exits.
Pool& pool() {
  static Pool p(3);
  return p;
}

// An operation reads real, integer or both, and the tests pass both regardless. Only
// EverySplitGivesTheWholeCallsBytes reads split_depths; the other tests leave it empty.
struct Case {
  Op op;
  float real;
  int integer;
  std::vector<int> split_depths;  // the depths at which the call is split
};

// An empty depth list means the call has to run whole at every depth. Despeckle reads neighbours
// that already have their new values, so its rows depend on the ones before; zero sharpen passes
// and a median window of 2 change nothing. Depths an operation refuses are left out too, as is
// depth 0 for Brightness, which then rewrites just three bytes.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {Op::Gamma, 2.2f, 0, {0, 1, 2, 3}},
      {Op::Gamma, 0.45f, 0, {0, 1, 2, 3}},
      {Op::Contrast, 1.5f, 0, {0, 1, 2, 3}},
      {Op::Contrast, -0.7f, 0, {0, 1, 2, 3}},
      {Op::Brightness, 0, 40, {1, 2, 3, 4, 5}},
      {Op::Brightness, 0, -77, {1, 2, 3, 4, 5}},
      {Op::Window, 1.5f, 7, {0, 1, 2, 3}},
      {Op::Window, -0.5f, -20, {0, 1, 2, 3}},
      {Op::Grayscale, 0, 1, {3}},
      {Op::Grayscale, 0, 0, {3}},
      {Op::MonoThreshold, 0, 100, {1, 2, 3, 4, 5}},
      {Op::MonoThreshold, 0, -90, {1, 2, 3, 4, 5}},
      {Op::CopyTo8Bit, 0, 0, {0, 2, 3, 4, 5}},
      {Op::BasicTemplate, 0, 0, {1, 2, 3, 4, 5}},
      {Op::Despeckle, 0, 128, {}},
      {Op::DespeckleCrude, 0, 128, {0, 1, 2, 3}},
      {Op::DespeckleCrude, 0, 230, {0, 1, 2, 3}},
      {Op::Sharpen, 0, 1, {1, 2, 3, 4, 5}},
      {Op::Sharpen, 0, 3, {1, 2, 3, 4, 5}},
      {Op::Sharpen, 0, 0, {}},
      {Op::Blur, 0, 1, {1, 2, 3, 4, 5}},
      {Op::Blur, 0, 4, {1, 2, 3, 4, 5}},
      {Op::MedianFilter, 0, 3, {0, 1, 2, 3}},
      {Op::MedianFilter, 0, 4, {0, 1, 2, 3}},
      {Op::MedianFilter, 0, 5, {0, 1, 2, 3}},
      {Op::MedianFilter, 0, 8, {0, 1, 2, 3}},
      {Op::MedianFilter, 0, 15, {0, 1, 2, 3}},
      {Op::MedianFilter, 0, 31, {0, 1, 2, 3}},
      {Op::MedianFilter, 0, 2, {}},
      {Op::MedianFilter8Bit, 0, 3, {1}},
      {Op::MedianFilter8Bit, 0, 6, {1}},
      {Op::MedianFilter8Bit, 0, 12, {1}},
      {Op::MedianFilter8Bit, 0, 41, {1}},
  };
  return table;
}

// Relies on the order of the enumerators: the point operations have to come first in Op, with
// CopyTo8Bit the last of them. An operation inserted before it would be given the pixel-count rule
// in room_to_split.
bool point_operation(Op op) { return op <= Op::CopyTo8Bit; }

// Whether an image of this size leaves room for two strips or runs: the
// median's column histograms (windows past the networks') split into columns where
// there are as many as strips asked for.
bool room_to_split(const Case& c, int w, int h, unsigned strips) {
  // Point operations are cut by pixels, not rows, so a 1 x 5 image can be split while a 2 x 1
  // image cannot.
  if (point_operation(c.op)) return w * h >= 4;
  // The filter leaves smaller images as they are, so there is nothing to divide.
  if (c.op == Op::DespeckleCrude) return w >= 3 && h >= 3;
  const bool columns = (c.op == Op::MedianFilter || c.op == Op::MedianFilter8Bit) && c.integer > tavrelo::chosen_network_window();
  // Two rows are enough for any of these operations. On a single row only the column split
  // remains: a 2 x 1 image with a window past the networks' splits for 2 strips but not for 3.
  return h >= 2 || (columns && strips <= static_cast<unsigned>(w));
}

// Copies of everything a call may have changed, so a split run and a whole run can be compared
// after their buffers are gone. For a whole call, result keeps its default value, since run() is
// not used.
struct Outcome {
  std::vector<std::uint8_t> image, target;
  Result result;
  int warnings = 0;
  bool guards = true;
};

// The call on a guarded copy of `source`, split into `strips` (0: whole).
Outcome apply(const Case& c, const std::vector<std::uint8_t>& source, int w, int h, int bpp,
              unsigned strips) {
  test::Guarded img(source);
  // The fixed seed gives both runs the same starting target, so comparing targets also shows that
  // bytes the operation should not write, such as the one for the final pixel, were left alone.
  test::Guarded target(test::random_bytes(static_cast<std::size_t>(w) * h, 99));
  Call call;
  call.op = c.op;
  call.real = c.real;
  call.integer = c.integer;
  call.pixels = img.data();
  // The 8-bit median has no depth argument and sees one byte per pixel, so its width is the row
  // length in bytes. At depth 1, the only one the tests use for it, that is simply w.
  call.width = c.op == Op::MedianFilter8Bit ? w * (bpp ? bpp : 3) : w;
  call.height = h;
  call.bytes_per_pixel = bpp;
  call.target = target.data();
  Outcome o;
  test::WarningSpy spy;
  // The reference result comes straight from the library, not through run(), so a fault in run()
  // cannot appear on both sides of a comparison.
  if (strips) {
    Options opt;
    opt.strips = strips;
    o.result = tavrelo::host::run(&pool(), call, opt);
  } else {
    tavrelo::host::call_library(call);
  }
  o.warnings = spy.count();
  o.image = img.image();
  o.target = target.image();
  o.guards = img.guards_intact() && target.guards_intact();
  return o;
}

// Compares two sets of names: the library's operations, and those that function_name gives plus
// the two session functions, which are not image operations. A function added on one side only
// makes the sets differ.
TEST(Strips, OperationsAreTheLibrarysOwn) {
  std::set<std::string> exports, ops = {"gfxInit", "gfxClose"};
  for (const test::Operation& e : test::operations()) exports.insert(e.name);
  for (int i = 0; i < tavrelo::host::kOps; ++i) {
    const Op op = static_cast<Op>(i);
    ops.insert(tavrelo::host::function_name(op));
    Op found;
    // An ASSERT, because found has no value to compare unless the lookup succeeds.
    ASSERT_TRUE(tavrelo::host::find_op(tavrelo::host::function_name(op), found));
    EXPECT_EQ(found, op);
  }
  EXPECT_EQ(ops, exports);
  Op none;
  // An exported name that is no image operation has to be refused, and so does a null name.
  EXPECT_FALSE(tavrelo::host::find_op("gfxInit", none));
  EXPECT_FALSE(tavrelo::host::find_op(nullptr, none));
}

TEST(Strips, EverySplitGivesTheWholeCallsBytes) {
  const int sizes[][2] = {{1, 1}, {2, 1}, {1, 5}, {3, 3}, {5, 4}, {7, 6}, {4, 9}, {13, 11}, {31, 17}, {64, 7}};
  int split = 0, in_place = 0;
  for (const Case& c : cases()) {
    for (int bpp = 0; bpp <= 5; ++bpp) {
      if (c.op == Op::MedianFilter8Bit && bpp != 1) continue;
      const bool splits = std::find(c.split_depths.begin(), c.split_depths.end(), bpp) != c.split_depths.end();
      for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        // Depth 0 still gets three bytes per pixel, because most operations take it as 3 and
        // Brightness needs at least three bytes. A 3 x 3 image at depth 0 thus has 27 bytes. The
        // seed comes from the sizes, so a failure repeats with the same pixels.
        const auto source = test::random_bytes(static_cast<std::size_t>(w) * h * (bpp ? bpp : 3),
                                               static_cast<std::uint64_t>(w * 131 + h * 7 + bpp));
        const Outcome whole = apply(c, source, w, h, bpp, 0);
        // 100000 is more than the pixels of the largest image here (31 x 17 = 527), so run() has
        // to cope with more strips than there is work.
        for (unsigned strips : {2u, 3u, 7u, 100000u}) {
          SCOPED_TRACE(std::string(tavrelo::host::function_name(c.op)) + " " + std::to_string(c.real) + "/" +
                       std::to_string(c.integer) + " on " + std::to_string(w) + " x " + std::to_string(h) +
                       " x " + std::to_string(bpp) + ", " + std::to_string(strips) + " strips");
          const Outcome got = apply(c, source, w, h, bpp, strips);
          ASSERT_EQ(got.result.status, Status::Done);
          ASSERT_EQ(got.image, whole.image);
          ASSERT_EQ(got.target, whole.target);
          ASSERT_TRUE(got.guards);
          ASSERT_EQ(got.warnings, whole.warnings);  // a refused depth warns once
          const int width = c.op == Op::MedianFilter8Bit ? w * (bpp ? bpp : 3) : w;
          // Checks both directions: a call that can be split has to be, and one that cannot has to
          // run whole. Without it, a run() that never split would pass every byte comparison.
          ASSERT_EQ(got.result.strips > 1, splits && room_to_split(c, width, h, strips));
          split += got.result.strips > 1;
          in_place += got.result.in_place;
        }
      }
    }
  }
  // The table holds 112 pairs of case and split depth. Over the 8 sizes of two rows or more and 4
  // strip counts that makes 3584 runs, less 32 for the crude despeckle on 1 x 5, so 3000 leaves
  // some slack. A change to the table or the sizes may need new floors.
  EXPECT_GT(split, 3000);
  EXPECT_GT(in_place, 150);
}

// Strips in place, in two rounds, on images high enough for halos of
// several rows: every strip count from two up.
TEST(Strips, InPlaceStripsGiveTheWholeCallsBytes) {
  const Case in_place[] = {{Op::MedianFilter, 0, 3, {}},   {Op::MedianFilter, 0, 6, {}},  {Op::MedianFilter, 0, 9, {}},
                           {Op::MedianFilter, 0, 15, {}},  {Op::MedianFilter8Bit, 0, 5, {}}, {Op::Blur, 0, 1, {}},
                           {Op::Blur, 0, 3, {}},           {Op::Sharpen, 0, 2, {}},       {Op::DespeckleCrude, 0, 128, {}}};
  // Width, height and bytes per pixel; the 8-bit median replaces the third value by 1.
  const int sizes[][3] = {{23, 97, 3}, {5, 64, 1}, {40, 41, 2}, {9, 130, 3}};
  int ran = 0;
  for (const Case& c : in_place) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1], bpp = c.op == Op::MedianFilter8Bit ? 1 : size[2];
      const auto source = test::random_bytes(static_cast<std::size_t>(w) * h * bpp, static_cast<std::uint64_t>(w * h));
      const Outcome whole = apply(c, source, w, h, bpp, 0);
      for (unsigned strips = 2; strips <= 12; ++strips) {
        SCOPED_TRACE(std::string(tavrelo::host::function_name(c.op)) + " " + std::to_string(c.integer) + " on " +
                     std::to_string(w) + " x " + std::to_string(h) + " x " + std::to_string(bpp) + ", " +
                     std::to_string(strips) + " strips");
        const Outcome got = apply(c, source, w, h, bpp, strips);
        ASSERT_EQ(got.result.status, Status::Done);
        ASSERT_EQ(got.image, whole.image);
        ASSERT_TRUE(got.guards);
        // Counted rather than asserted, since a run may be done another way and still be right.
        // The loops make 9 * 4 * 11 = 396 runs, and the floor below requires more than 250 of them
        // to be in place.
        ran += got.result.in_place;
      }
    }
  }
  EXPECT_GT(ran, 250);
}

// The strips that run() picks itself, on images large enough to split.
TEST(Strips, ChosenStripsGiveTheWholeCallsBytes) {
  const int w = 301, h = 203;
  const auto source = test::random_bytes(static_cast<std::size_t>(w) * h * 3, 17);
  const Case chosen[] = {{Op::MedianFilter, 0, 3, {}},  {Op::MedianFilter, 0, 31, {}}, {Op::Blur, 0, 2, {}},
                         {Op::Sharpen, 0, 1, {}},       {Op::DespeckleCrude, 0, 140, {}},
                         {Op::BasicTemplate, 0, 0, {}}, {Op::Gamma, 1.7f, 0, {}},    {Op::Grayscale, 0, 1, {}}};
  for (const Case& c : chosen) {
    SCOPED_TRACE(tavrelo::host::function_name(c.op));
    const Outcome whole = apply(c, source, w, h, 3, 0);
    test::Guarded img(source);
    Call call{c.op, c.real, c.integer, img.data(), w, h, 3, nullptr};
    Options opt;
    // Removes the size limit in practice, so that the threads and the cost of the halos decide the
    // number of strips.
    opt.min_strip_bytes = 1;
    const Result r = tavrelo::host::run(&pool(), call, opt);
    EXPECT_GE(r.strips, 2u);
    // Twelve is three for each of four threads: the pool's three workers and the calling one.
    EXPECT_LE(r.strips, 12u);  // at most three a thread
    EXPECT_EQ(img.image(), whole.image);
  }
  // A window whose halos would cost more than the strips' own rows runs whole.
  test::Guarded img(source);
  // Window 101 reaches 50 rows up and down, so an inner strip would read 100 rows besides its own,
  // while a third of the 203 rows is only about 67.
  Call call{Op::MedianFilter, 0, 101, img.data(), w, h, 3, nullptr};
  Options opt;
  opt.min_strip_bytes = 1;
  EXPECT_EQ(tavrelo::host::run(&pool(), call, opt).strips, 1u);
  // One thread: whole.
  opt.threads = 1;
  // Window 3 was split in the loop above, so the single thread is what keeps this call whole.
  call.integer = 3;
  EXPECT_EQ(tavrelo::host::run(&pool(), call, opt).strips, 1u);
}

// despeckle_rows, block after block of rows, as an image held in blocks:
// the whole call's bytes, with blocks of one row up.
TEST(Strips, DespeckleRowsBlockByBlock) {
  const int sizes[][2] = {{3, 3}, {4, 3}, {3, 4}, {5, 5}, {13, 11}, {31, 9}, {2, 6}};
  for (Op op : {Op::Despeckle, Op::DespeckleCrude}) {
    for (int bpp = 0; bpp <= 4; ++bpp) {
      for (const auto& size : sizes) {
        const int w = size[0], h = size[1], b = bpp ? bpp : 3;
        const std::size_t row = static_cast<std::size_t>(w) * b;
        const auto entry = test::random_bytes(row * h, static_cast<std::uint64_t>(w + 10 * h + bpp));
        Case c{op, 0, 150, {}};
        const Outcome whole = apply(c, entry, w, h, bpp, 0);
        for (int block : {1, 2, 3, 5}) {
          SCOPED_TRACE(std::string(tavrelo::host::function_name(op)) + " " + std::to_string(w) + " x " +
                       std::to_string(h) + " x " + std::to_string(bpp) + " in blocks of " + std::to_string(block));
          std::vector<std::uint8_t> img = entry;
          for (int a = 0; a < h; a += block) {
            // The block's own rows are a to e - 1, with up to two rows of context on each side,
            // cut off at the image's edges. With h = 11 and a = 3 in blocks of 3, e is 6, top is 1
            // and bottom is 8, so seven rows are passed.
            const int e = std::min(a + block, h), top = std::max(a - 2, 0), bottom = std::min(e + 2, h);
            // Despeckle: the rows above with their final values, in place;
            // the crude filter: every row as it was on entry.
            std::vector<std::uint8_t> rows(op == Op::Despeckle ? img.begin() + top * row : entry.begin() + top * row,
                                           op == Op::Despeckle ? img.begin() + bottom * row : entry.begin() + bottom * row);
            test::Guarded guarded(rows);
            // The buffer starts at row top, yet h, a and e are given in rows of the whole image.
            // The guards show that nothing outside the rows passed was written.
            const Result r = tavrelo::host::despeckle_rows(op, guarded.data(), w, h, bpp, 150, a, e);
            ASSERT_EQ(r.status, Status::Done);
            ASSERT_TRUE(guarded.guards_intact());
            rows = guarded.image();
            // Copies back only the block's own rows, which start a - top rows into the buffer. The
            // context rows are dropped, so the rows below stay unfiltered in img until their own
            // block comes.
            std::copy(rows.begin() + (a - top) * row, rows.begin() + (e - top) * row, img.begin() + a * row);
          }
          ASSERT_EQ(img, whole.image);
        }
      }
    }
  }
}

// Six strips are asked for and one has to be used: if each strip called the library, each would
// raise the warning.
TEST(Strips, RefusedDepthWarnsOnceOnTheCallingThread) {
  const auto source = test::random_bytes(40 * 30 * 4, 3);
  for (Op op : {Op::Gamma, Op::MedianFilter, Op::DespeckleCrude, Op::Grayscale, Op::CopyTo8Bit}) {
    SCOPED_TRACE(tavrelo::host::function_name(op));
    std::vector<std::uint8_t> img = source, target(40 * 30, 7);
    // Depth 4 is refused by the first four operations and depth 1 by CopyTo8Bit. The other
    // arguments are ones the operations accept, so the depth alone is the reason for the refusal.
    Call call{op, 2.0f, 5, img.data(), 40, 30, op == Op::CopyTo8Bit ? 1 : 4, target.data()};
    Options opt;
    opt.strips = 6;
    test::WarningSpy spy;
    const Result r = tavrelo::host::run(&pool(), call, opt);
    EXPECT_EQ(r.strips, 1u);
    EXPECT_EQ(spy.count(), 1);
    // Compares all 4800 bytes, although CopyTo8Bit at depth 1 describes only the first 1200 as its
    // image.
    EXPECT_EQ(img, source);
    EXPECT_EQ(target, std::vector<std::uint8_t>(40 * 30, 7));
  }
}

}  // namespace
