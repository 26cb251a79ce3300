// Median filters: gfxMedianFilter and gfxMedianFilter8Bit.
//
// Every channel byte becomes the T-th smallest of its channel over the
// wrapped (2h + 1)-square window, repeats counted, exactly as a histogram
// counted afresh for every pixel would give it. These forms give those
// bytes:
// - windowSize 3 to 9: minimum and maximum networks, four rows at a time
//   (rows.inc), in place: for 3 straight from the image rows, for
//   4 to 9 through a ring of padded copies of the source rows, a row
//   copied before the first output row that would overwrite it is written;
// - windowSize 10 to the level's most_network_window (networks.h): the generated
//   separable networks, four or eight rows at a time, through the same ring;
// - larger windows: column histograms (columns.inc), one pass down the
//   rows of the image or of its columns, whichever costs less, writing
//   each output row in place; the source rows a later step still reads
//   are kept aside first (histogram.h). A window of whole periods across
//   the pass's rows gives every output of a row the same value, from one
//   sliding histogram per channel; rows of up to kNarrowWidth samples,
//   where the walk would set up a window at every row, take under
//   windows up to kMostWrappedWindow every output's count of each value
//   and one pivot a row (wrapped_rows), under larger ones a
//   histogram of the window's rows shared by the row's outputs and one of
//   each output's run across (narrow_rows), rows of up to kFewSamples a
//   whole histogram per output (sliding); images of at least a window's
//   rows of up to kMostFewCounted pixels, past the networks, one sliding
//   count per output down the rows (few_counted);
// - rows of a few pixels (at most kMostPlanes bytes, planes.h) up to
//   kMostNetworkWindow: the same network kernels down the image's columns
//   (narrow.inc);
// - lines, one row or one pixel wide: sorting networks along the line up
//   to kMostNetworkWindow, sorted stretches sliding along it up to
//   kMostLineSorted, a sliding count of its samples up to
//   kMostLineCounted, the sliding histogram beyond (or on lines shorter
//   than the window).

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "../../frame/image.h"
#include "../../frame/scratch.h"
#include "../../frame/warning.h"
#include "../planes.h"
#include "median.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// A 256-bin histogram with the running rank search: below_ counts the
// samples under value_, which moves from the last pixel's value, usually
// not far.
class RankHistogram {
 public:
  explicit RankHistogram(std::uint64_t rank) : rank_(rank) {}
  void add(unsigned v, std::uint64_t k) {
    count_[v] += k;
    below_ += k & (0 - static_cast<std::uint64_t>(v < value_));
  }
  void remove(unsigned v, std::uint64_t k) {
    count_[v] -= k;
    below_ -= k & (0 - static_cast<std::uint64_t>(v < value_));
  }
  // The smallest value whose cumulative count reaches the rank.
  unsigned select() {
    while (below_ >= rank_) below_ -= count_[--value_];
    while (below_ + count_[value_] < rank_) below_ += count_[value_++];
    return value_;
  }

 private:
  std::uint64_t count_[256] = {};
  std::uint64_t rank_;
  unsigned value_ = 0;
  std::uint64_t below_ = 0;
};

// A copy of image row `src` into dst (its first byte) with h pixels of
// wrapped columns before and after it.
void copy_padded(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width, int bpp, int h) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  std::memcpy(dst, src, n);
  std::int32_t left = width, right = 0;  // the columns -1 - j and width + j, wrapped
  for (int j = 0; j < h; ++j) {
    left = left == 0 ? width - 1 : left - 1;
    std::memcpy(dst - (j + 1) * bpp, src + left * bpp, static_cast<std::size_t>(bpp));
    std::memcpy(dst + n + static_cast<std::size_t>(j * bpp), src + right * bpp, static_cast<std::size_t>(bpp));
    right = right + 1 == width ? 0 : right + 1;
  }
}

// windowSize 3 in place, four output rows a call straight from the image
// rows. Group y reads rows y - 1 .. y + 4 (wrapped) and writes rows y .. y
// + 3; of the rows it reads, only y - 1 is changed already, and the
// previous group saved it. A window of a valid output row reaches at most
// row `height`, that is row 0, which the first group changes: the
// groups after it read a copy. Rows that only outputs past the image read
// are any valid row.
bool median3_rows(std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bpp,
                  void (*kernel)(const Median3Job&)) {
  constexpr int kGroup = 4;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  // Two saved rows in turn, the copy of row 0, and one row for the
  // outputs past the image.
  auto* block = static_cast<std::uint8_t*>(allocate_block(4 * n, false));
  if (!block) return false;
  std::uint8_t* saved[2] = {block, block + n};
  std::uint8_t* first = block + 2 * n;
  std::uint8_t* spare = block + 3 * n;
  auto image_row = [&](std::int32_t r) { return pixels + static_cast<std::size_t>(r) * n; };
  if (height > kGroup) std::memcpy(first, pixels, n);
  for (std::int32_t y = 0, turn = 0; y < height; y += kGroup, turn ^= 1) {
    const std::int32_t valid = height - y < kGroup ? height - y : kGroup;
    Median3Job job{{}, {}, saved[turn], n, bpp};
    for (int j = 0; j < 6; ++j) {
      const std::int32_t u = y - 1 + j;
      if (j > valid + 1) job.rows[j] = job.rows[j - 1];
      else if (u < 0) job.rows[j] = image_row(height - 1);
      else if (j == 0) job.rows[j] = saved[turn ^ 1];
      else if (u < height) job.rows[j] = image_row(u);
      else job.rows[j] = y == 0 ? image_row(0) : first;
    }
    for (int j = 0; j < kGroup; ++j) job.out[j] = j < valid ? image_row(y + j) : spare;
    kernel(job);
  }
  release_block(block);
  return true;
}

// windowSize 4 to kMostNetworkWindow through the network kernels, `group`
// output rows a call, in place: kernel(rows, out, bytes, work).
//
// Group y (output rows y .. y + group - 1) reads rows y - h .. y + h +
// group - 1, indexed u unwrapped. From 2h + group rows on, the rows u = 0
// .. h + group - 2 and their wraps u = height .. height + h + group - 2 sit
// in h + group - 1 kept copies, the others in a ring of 2h + group copies
// by u mod (2h + group): a row is copied when the first group reads it,
// before any output row at or after it is written, and the 2h + group rows
// of a group fall in distinct places of the ring. Shorter images keep a
// copy of every row.
constexpr int kMostGroup = 8;
struct NetworkBlock {
  std::size_t slot;      // bytes of one padded row copy
  int slots;             // row copies
  std::size_t rows_end;  // the copies and the temporary output rows
  std::size_t bytes;     // the whole block
};
NetworkBlock network_block(std::int32_t width, std::int32_t height, int bpp, int window_size, int group,
                           std::size_t work_bytes) {
  const int h = window_size / 2, ring = 2 * h + group, kept = h + group - 1;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  const std::size_t pad = static_cast<std::size_t>(h * bpp);
  const std::size_t bytes = n > kMedianMinRowBytes ? n : kMedianMinRowBytes;
  NetworkBlock b;
  b.slot = (pad + bytes + pad + 63) / 64 * 64;
  b.slots = height >= ring ? ring + kept : height;
  // Temporary output rows: for rows under the kernels' width, and for the
  // rows of a last group past the image; then the kernels' work block.
  b.rows_end = static_cast<std::size_t>(b.slots) * b.slot + static_cast<std::size_t>(group) * bytes;
  b.bytes = b.rows_end + 64 + work_bytes;
  return b;
}

template <class Kernel>
bool network_rows(std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bpp, int window_size, int group,
                  std::size_t work_bytes, Kernel kernel) {
  const int h = window_size / 2, ring = 2 * h + group, kept = h + group - 1;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  const std::size_t pad = static_cast<std::size_t>(h * bpp);
  const std::size_t bytes = n > kMedianMinRowBytes ? n : kMedianMinRowBytes;
  const NetworkBlock b = network_block(width, height, bpp, window_size, group, work_bytes);
  const std::size_t slot = b.slot, rows_end = b.rows_end;
  const bool ringed = height >= ring;
  const int slots = b.slots;
  auto* block = static_cast<std::uint8_t*>(allocate_block(b.bytes, true));
  if (!block) return false;
  std::uint8_t* temp = block + static_cast<std::size_t>(slots) * slot;
  std::uint8_t* work = block + rows_end + (64 - reinterpret_cast<std::uintptr_t>(block + rows_end) % 64);
  auto place = [&](int i) { return block + static_cast<std::size_t>(i) * slot + pad; };
  auto image_row = [&](std::int32_t r) { return pixels + static_cast<std::size_t>(r) * n; };
  // Sizes are below 2^31: 32-bit indices, and no division per group.
  if (ringed) {
    for (int u = 0; u < kept; ++u) copy_padded(place(ring + u), image_row(u), width, bpp, h);
    for (int u = -h; u < 0; ++u) copy_padded(place(u + ring), image_row(height + u), width, bpp, h);
  } else {
    for (std::int32_t r = 0; r < height; ++r) copy_padded(place(r), image_row(r), width, bpp, h);
  }
  std::int32_t copied = kept - 1;          // rows u up to this are in place
  int first = ring - h;                    // ring place of row u = y - h
  int small_first = height - h % height;   // of a short image, row y - h
  if (small_first == height) small_first = 0;
  const std::uint8_t* rows[2 * (kMostNetworkWindow / 2) + kMostGroup];
  std::uint8_t* out[kMostGroup];
  const bool narrow = n < kMedianMinRowBytes;
  for (std::int32_t y = 0; y < height; y += group) {
    for (int j = 0; j < ring; ++j) {
      const std::int32_t u = y - h + j;
      if (!ringed) {
        const int r = small_first + j % height;
        rows[j] = place(r >= height ? r - height : r);
      } else if (u >= 0 && u < kept) {
        rows[j] = place(ring + u);
      } else if (u >= height) {
        rows[j] = place(ring + (u - height));
      } else {
        const int at = first + j;
        rows[j] = place(at >= ring ? at - ring : at);
        if (u > copied) copy_padded(const_cast<std::uint8_t*>(rows[j]), image_row(u), width, bpp, h);
      }
    }
    if (y + h + group - 1 > copied) copied = y + h + group - 1;
    first = first + group >= ring ? first + group - ring : first + group;
    small_first = (small_first + group) % height;
    for (int j = 0; j < group; ++j)
      out[j] = narrow || y + j >= height ? temp + static_cast<std::size_t>(j) * bytes : image_row(y + j);
    kernel(rows, out, bytes, work);
    if (narrow)
      for (int j = 0; j < group && y + j < height; ++j) std::memcpy(image_row(y + j), out[j], n);
  }
  release_block(block);
  return true;
}

// The column histograms' working storage is held to an eighth of the
// image and to 64 MiB, or to kLeastWorkingBytes where an eighth is less
// (a row's columns of a few thousand pixels). A pass that cannot keep
// within it takes the plan that needs the least.
constexpr std::size_t kMostWorkingBytes = std::size_t{64} << 20;
constexpr std::size_t kLeastWorkingBytes = std::size_t{16} << 20;

// Of the rows a pass down `height` rows overwrites, those a later step
// still reads: step y reads rows y - a and y - b (mod height), a = h - r +
// 1 and b = h + 1 for the window's run of r = window mod height rows, so
// row y is read again a and b steps after it was overwritten, where those
// steps come before the end. A ring of the last d + 1 rows holds what is
// read d steps later; a block of the first height - d rows what is read
// only then. Whichever form of the two keeps fewer rows.
struct KeptRows {
  std::int32_t ring = 0, first = 0;
};
KeptRows kept_rows(std::int64_t h, std::int32_t height) {
  const std::int64_t r = (2 * h + 1) % height;
  if (r == 0) return {};  // the columns never move
  const std::int64_t a = wrap(h - r + 1, height), b = wrap(h + 1, height);
  const std::int64_t near = a < b ? a : b, far = a < b ? b : a;
  const KeptRows forms[] = {
      {static_cast<std::int32_t>(far + 1), 0},                                  // a ring for both
      {0, static_cast<std::int32_t>(height - near)},                            // the first rows for both
      {static_cast<std::int32_t>(near + 1), static_cast<std::int32_t>(height - far)}};  // one each
  KeptRows best = forms[0];
  for (const KeptRows& f : forms)
    if (std::int64_t{f.ring} + f.first < std::int64_t{best.ring} + best.first) best = f;
  return best;
}

// The window's rows sliding down a pass: count(row, k, add) takes a
// source row into the histograms k times, or out; emit(out) writes an
// output row from them.
template <class Count, class Emit>
void down_rows(HistogramRows& rows, std::int32_t width, std::int32_t height, std::int64_t h, Count count, Emit emit) {
  const std::int64_t window = 2 * h + 1;
  const std::uint64_t qy = static_cast<std::uint64_t>(window / height);
  const std::int32_t ry = static_cast<std::int32_t>(window % height);
  const std::int32_t first_row = static_cast<std::int32_t>(wrap(-h, height));
  auto next = [&](std::int32_t i) { return i + 1 == height ? 0 : i + 1; };
  for (std::int32_t y = 0; qy > 0 && y < height; ++y) count(rows.image_row(y, 0, 0, width), qy, true);
  for (std::int32_t j = 0, r = first_row; j < ry; ++j, r = next(r)) count(rows.image_row(r, 0, 0, width), 1, true);
  std::int32_t leave = first_row, enter = static_cast<std::int32_t>(wrap(std::int64_t{first_row} + ry, height));
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* o = rows.begin(y);
    if (y > 0 && ry > 0) {
      count(rows.row(leave, 0), 1, false);
      count(rows.row(enter, 1), 1, true);
      leave = next(leave);
      enter = next(enter);
    }
    emit(o);
    rows.end();
  }
}

// Sliding histograms down the pass's rows, for windows of whole periods
// across them (the window a multiple of their length: every output of a
// row is q_cols (q_rows all + run), one histogram per channel for the
// whole row) and for rows of a few samples (`narrow`: one histogram per
// output sample and channel, each sample of a row counted as often as the
// window covers it from that output, where the columns' walk would set up
// a window at every row).
// Rows of up to kFewSamples take this form; wider ones up to kNarrowWidth
// narrow_rows (below).
constexpr std::int32_t kFewSamples = 7;

void sliding(HistogramRows& rows, std::int32_t width, std::int32_t height, int bpp, std::int64_t h,
             std::uint64_t rank, RankHistogram* hist, bool narrow) {
  const std::int64_t window = 2 * h + 1;
  const std::uint64_t qx = static_cast<std::uint64_t>(window / width);
  const std::int64_t rx = window % width;
  const std::int32_t outputs = narrow ? width : 1;
  // How often the window of output o covers sample x: q_cols, once more
  // in its run of rx samples from o - h.
  std::uint64_t times[kFewSamples][kFewSamples];
  for (std::int32_t o = 0; o < outputs && narrow; ++o)
    for (std::int32_t x = 0; x < width; ++x)
      times[o][x] = qx + (wrap(x - wrap(o - h, width), width) < rx ? 1 : 0);
  for (int c = 0; c < outputs * bpp; ++c) new (hist + c) RankHistogram(rank);
  auto count = [&](const std::uint8_t* p, std::uint64_t k, bool add) {
    for (std::int32_t o = 0; o < outputs; ++o)
      for (std::int32_t x = 0; x < width; ++x)
        for (int c = 0; c < bpp; ++c) {
          RankHistogram& r = hist[o * bpp + c];
          const std::uint64_t n = k * (narrow ? times[o][x] : qx);
          if (add)
            r.add(p[x * bpp + c], n);
          else
            r.remove(p[x * bpp + c], n);
        }
  };
  down_rows(rows, width, height, h, count, [&](std::uint8_t* o) {
    for (int c = 0; c < bpp; ++c) {
      if (narrow) {
        for (std::int32_t x = 0; x < width; ++x) o[x * bpp + c] = static_cast<std::uint8_t>(hist[x * bpp + c].select());
      } else {
        const std::uint8_t v = static_cast<std::uint8_t>(hist[c].select());
        for (std::int32_t x = 0; x < width; ++x) o[x * bpp + c] = v;
      }
    }
  });
}

// Rows of up to kNarrowWidth samples, narrower than the columns' walk
// pays for (it sets up a window at every row): the window of output o
// covers every sample of its rows q_cols times and its run of rx samples
// from o - h once more. So its histogram is q_cols times the window rows'
// whole histogram, shared by the row's outputs, plus the run's; or, where
// the run is more than half the row, q_cols + 1 times the shared one less
// the samples outside the run. Each output keeps the histogram of its run
// (or of the rest) and its median, which moves from the row before's; the
// shared histogram also keeps its segments' totals, summed once a row, for
// the count below any value in a few steps.
constexpr std::int32_t kNarrowWidth = 31;

struct NarrowShared {
  std::uint64_t count[256];
  std::uint64_t segment[16];  // counts of the 16 segments of 16 values
  std::uint64_t under[17];    // of the segments before each, made by sum()
  void add(unsigned v, std::uint64_t k) {
    count[v] += k;
    segment[v >> 4] += k;
  }
  void remove(unsigned v, std::uint64_t k) {
    count[v] -= k;
    segment[v >> 4] -= k;
  }
  void sum() {
    for (int i = 0; i < 16; ++i) under[i + 1] = under[i] + segment[i];
  }
  std::uint64_t below(unsigned v) const {
    std::uint64_t s = under[v >> 4];
    for (unsigned u = v & ~15u; u < v; ++u) s += count[u];
    return s;
  }
};
template <class T>
struct NarrowOutput {
  T count[256];              // of the run's samples, or of the rest
  std::uint64_t below;       // of those, under value
  unsigned value;
  void add(unsigned v, std::uint64_t k) {
    count[v] = static_cast<T>(count[v] + k);
    below += k & (0 - static_cast<std::uint64_t>(v < value));
  }
  void remove(unsigned v, std::uint64_t k) {
    count[v] = static_cast<T>(count[v] - k);
    below -= k & (0 - static_cast<std::uint64_t>(v < value));
  }
};

// An output's own samples: `len` of each of the window's rows; narrow
// counts keep its histogram in the nearest cache.
template <class F>
void with_narrow_counts(std::int32_t width, std::int64_t h, F f) {
  const std::int64_t window = 2 * h + 1, rx = window % width;
  const std::int64_t most = (2 * rx > width ? width - rx : rx) * window;
  if (most <= 65535)
    f(std::uint16_t{});
  else if (most <= 0xffffffff)
    f(std::uint32_t{});
  else
    f(std::uint64_t{});
}

template <class T>
void narrow_rows(HistogramRows& rows, std::int32_t width, std::int32_t height, int bpp, std::int64_t h,
                 std::uint64_t rank, void* storage) {
  const std::int64_t window = 2 * h + 1;
  const std::uint64_t qx = static_cast<std::uint64_t>(window / width);
  const std::int32_t rx = static_cast<std::int32_t>(window % width);
  // Output o's own samples: `len` from `start[o]`, added (the run, times
  // q_cols of the shared) or taken off (the rest, times q_cols + 1).
  const bool rest = 2 * rx > width;
  const std::int32_t len = rest ? width - rx : rx;
  const std::uint64_t times = rest ? qx + 1 : qx;
  std::int32_t start[kNarrowWidth];
  for (std::int32_t o = 0; o < width; ++o)
    start[o] = static_cast<std::int32_t>(wrap(o - h + (rest ? rx : 0), width));
  auto* shared = static_cast<NarrowShared*>(storage);
  auto* outs = reinterpret_cast<NarrowOutput<T>*>(shared + bpp);
  std::memset(storage, 0, static_cast<std::size_t>(bpp) * sizeof(NarrowShared) +
                              static_cast<std::size_t>(width) * bpp * sizeof(NarrowOutput<T>));
  // A channel of a row twice over, so that every run is a plain stretch.
  std::uint8_t twice[2 * kNarrowWidth];
  auto count = [&](const std::uint8_t* p, std::uint64_t k, bool add) {
    for (int c = 0; c < bpp; ++c) {
      NarrowShared& s = shared[c];
      for (std::int32_t x = 0; x < width; ++x) twice[x] = twice[x + width] = p[x * bpp + c];
      for (std::int32_t x = 0; x < width; ++x)
        if (add)
          s.add(twice[x], k);
        else
          s.remove(twice[x], k);
      for (std::int32_t o = 0; o < width; ++o) {
        NarrowOutput<T>& r = outs[o * bpp + c];
        const std::uint8_t* run = twice + start[o];
        for (std::int32_t i = 0; i < len; ++i)
          if (add)
            r.add(run[i], k);
          else
            r.remove(run[i], k);
      }
    }
  };
  down_rows(rows, width, height, h, count, [&](std::uint8_t* o) {
    for (int c = 0; c < bpp; ++c) shared[c].sum();
    for (std::int32_t x = 0; x < width; ++x)
      for (int c = 0; c < bpp; ++c) {
        const NarrowShared& s = shared[c];
        NarrowOutput<T>& r = outs[x * bpp + c];
        // The window's count below v, and at v: times x shared +- own.
        unsigned v = r.value;
        std::uint64_t below = times * s.below(v) + (rest ? 0 - r.below : r.below);
        auto at = [&](unsigned u) {
          const std::uint64_t own = r.count[u];
          return times * s.count[u] + (rest ? 0 - own : own);
        };
        while (below >= rank) {
          --v;
          below -= at(v);
          r.below -= r.count[v];
        }
        while (below + at(v) < rank) {
          below += at(v);
          r.below += r.count[v];
          ++v;
        }
        r.value = v;
        o[x * bpp + c] = static_cast<std::uint8_t>(v);
      }
  });
}

// Rows of 2 to kNarrowWidth samples under windows up to kMostWrappedWindow
// that wrap round them: every output keeps its window's count of each
// value (16 bits: a window holds at most 255^2 samples), laid out value by
// value with the row's outputs side by side in vector lanes, and the count
// under one pivot value shared by the row. A sample entering or leaving
// column x moves every output's count at its value, and under the pivot,
// at once, times how often column x is in each output's window. The
// outputs' medians of a row lie close together: one sweep of the values
// up and one down from the pivot finds them all, a vector step a value,
// without a branch an output; the pivot then moves to the row's middle
// output. So a row costs a few vector steps a sample and a few values,
// whatever the run's length.
constexpr std::int64_t kMostWrappedWindow = 255;

struct alignas(16) WrappedChannel {
  std::uint16_t count[256][32];  // [v][o]: output o's window count of v
  std::uint16_t below[32];       // each output's count under the pivot
  unsigned pivot;
};
struct alignas(16) WrappedShape {
  std::uint16_t times[kNarrowWidth][32];  // how often column x is in output o's window
  std::uint16_t valid[32];                // all ones in the lanes of outputs
};

bool wrapped_fits(std::int32_t width, std::int64_t h) {
  return width >= 2 && width <= kNarrowWidth && 2 * h + 1 <= kMostWrappedWindow && (2 * h + 1) % width != 0;
}
std::size_t wrapped_bytes(int bpp) { return sizeof(WrappedShape) + static_cast<std::size_t>(bpp) * sizeof(WrappedChannel); }

// A row's samples of one channel (p, every bpp bytes) entering the
// outputs' counts k times, or leaving them; the counts under the pivot, V
// vectors of eight, kept in registers across the row. k is at most the
// window (whole periods down): the counts stay in range.
template <int V>
void wrapped_count(WrappedChannel& ch, const WrappedShape& shape, const std::uint8_t* p, std::int32_t width, int bpp,
                   std::uint64_t k, bool add) {
  const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
  const __m128i pivot = _mm_set1_epi16(static_cast<short>(ch.pivot));
  __m128i below[V];
  for (int i = 0; i < V; ++i) below[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(ch.below + 8 * i));
  for (std::int32_t x = 0; x < width; ++x) {
    const unsigned s = p[x * bpp];
    const __m128i under = _mm_cmpgt_epi16(pivot, _mm_set1_epi16(static_cast<short>(s)));
    __m128i* count = reinterpret_cast<__m128i*>(ch.count[s]);
    for (int i = 0; i < V; ++i) {
      __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(shape.times[x] + 8 * i));
      if (k != 1) m = _mm_mullo_epi16(m, kk);
      const __m128i d = _mm_and_si128(under, m);
      const __m128i c = _mm_load_si128(count + i);
      _mm_store_si128(count + i, add ? _mm_add_epi16(c, m) : _mm_sub_epi16(c, m));
      below[i] = add ? _mm_add_epi16(below[i], d) : _mm_sub_epi16(below[i], d);
    }
  }
  for (int i = 0; i < V; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(ch.below + 8 * i), below[i]);
}

// The medians of a row's outputs of one channel into out[0 .. width),
// and the pivot moved to the middle output's.
template <int V>
void wrapped_select(WrappedChannel& ch, const WrappedShape& shape, std::int32_t width, std::uint32_t rank,
                    std::uint16_t* out) {
  // Counts are compared as signed 16 bits less 2^15 (they reach 255^2).
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i target = _mm_set1_epi16(static_cast<short>(rank - 0x8000));
  const unsigned pivot = ch.pivot;
  __m128i valid[V], below[V], up[V], result[V];
  for (int i = 0; i < V; ++i) {
    valid[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(shape.valid + 8 * i));
    below[i] = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(ch.below + 8 * i)), bias);
    up[i] = below[i];
    result[i] = _mm_set1_epi16(static_cast<short>(pivot));
  }
  // Up: the count through v still under the rank puts the median past v.
  for (unsigned v = pivot;; ++v) {
    const __m128i* c = reinterpret_cast<const __m128i*>(ch.count[v]);
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < V; ++i) {
      up[i] = _mm_add_epi16(up[i], _mm_load_si128(c + i));
      const __m128i under = _mm_and_si128(_mm_cmpgt_epi16(target, up[i]), valid[i]);
      result[i] = _mm_sub_epi16(result[i], under);
      any = _mm_or_si128(any, under);
    }
    if (_mm_movemask_epi8(any) == 0) break;
  }
  // Down: the count under v at or over the rank puts the median under v.
  for (unsigned v = pivot;; --v) {
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < V; ++i) {
      const __m128i over = _mm_andnot_si128(_mm_cmpgt_epi16(target, below[i]), valid[i]);
      result[i] = _mm_add_epi16(result[i], over);
      any = _mm_or_si128(any, over);
    }
    if (_mm_movemask_epi8(any) == 0) break;
    const __m128i* c = reinterpret_cast<const __m128i*>(ch.count[v - 1]);
    for (int i = 0; i < V; ++i) below[i] = _mm_sub_epi16(below[i], _mm_load_si128(c + i));
  }
  for (int i = 0; i < V; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), result[i]);
  // The next pivot, and the counts under it.
  const unsigned next = out[width / 2];
  for (int i = 0; i < V; ++i) below[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(ch.below + 8 * i));
  for (unsigned v = pivot; v < next; ++v)
    for (int i = 0; i < V; ++i)
      below[i] = _mm_add_epi16(below[i], _mm_load_si128(reinterpret_cast<const __m128i*>(ch.count[v]) + i));
  for (unsigned v = next; v < pivot; ++v)
    for (int i = 0; i < V; ++i)
      below[i] = _mm_sub_epi16(below[i], _mm_load_si128(reinterpret_cast<const __m128i*>(ch.count[v]) + i));
  for (int i = 0; i < V; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(ch.below + 8 * i), below[i]);
  ch.pivot = next;
}

void wrapped_rows(HistogramRows& rows, std::int32_t width, std::int32_t height, int bpp, std::int64_t h,
                  std::uint64_t rank64, void* storage) {
  const std::uint32_t rank = static_cast<std::uint32_t>(rank64);
  const std::int64_t window = 2 * h + 1;
  const std::uint16_t qx = static_cast<std::uint16_t>(window / width);
  const std::int32_t rx = static_cast<std::int32_t>(window % width);
  auto* shape = static_cast<WrappedShape*>(storage);
  auto* chan = reinterpret_cast<WrappedChannel*>(shape + 1);
  std::memset(storage, 0, wrapped_bytes(bpp));
  // Output o's window covers every column q_cols times and its run of rx
  // columns from o - h once more.
  for (std::int32_t o = 0; o < width; ++o) {
    const std::int32_t first = static_cast<std::int32_t>(wrap(o - h, width));
    for (std::int32_t x = 0; x < width; ++x) shape->times[x][o] = qx;
    for (std::int32_t j = 0; j < rx; ++j) ++shape->times[(first + j) % width][o];
    shape->valid[o] = 0xffff;
  }
  const int vectors = (width + 7) / 8;
  auto count = [&](const std::uint8_t* p, std::uint64_t k, bool add) {
    for (int c = 0; c < bpp; ++c) {
      switch (vectors) {
        case 1: wrapped_count<1>(chan[c], *shape, p + c, width, bpp, k, add); break;
        case 2: wrapped_count<2>(chan[c], *shape, p + c, width, bpp, k, add); break;
        case 3: wrapped_count<3>(chan[c], *shape, p + c, width, bpp, k, add); break;
        default: wrapped_count<4>(chan[c], *shape, p + c, width, bpp, k, add); break;
      }
    }
  };
  down_rows(rows, width, height, h, count, [&](std::uint8_t* o) {
    std::uint16_t medians[32];
    for (int c = 0; c < bpp; ++c) {
      switch (vectors) {
        case 1: wrapped_select<1>(chan[c], *shape, width, rank, medians); break;
        case 2: wrapped_select<2>(chan[c], *shape, width, rank, medians); break;
        case 3: wrapped_select<3>(chan[c], *shape, width, rank, medians); break;
        default: wrapped_select<4>(chan[c], *shape, width, rank, medians); break;
      }
      for (std::int32_t x = 0; x < width; ++x) o[x * bpp + c] = static_cast<std::uint8_t>(medians[x]);
    }
  });
}

// One pass of the column histograms: down the image's rows, or with
// `transposed` down its columns, and what it needs.
struct Pass {
  bool transposed;
  std::int32_t width, height;  // of its rows: samples per row, rows
  KeptRows kept;
  bool periods;  // whole periods across: sliding
  bool narrow;   // rows of a few samples: sliding
  bool wrapped;  // of those, under a window that wraps round them: wrapped_rows
  std::size_t bytes;
  std::int64_t cost;  // in tenths of a step of one sample of one channel
};

// The regions of a pass's block, in order: windows (or the sliding
// histograms), the ring and the first rows kept aside, the gathered rows
// of a pass down the columns, the columns and their table.
template <class ColT, class KerT>
void regions(const Pass& p, int bpp, std::size_t (&size)[6]) {
  const std::size_t row = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(bpp);
  const std::size_t n = static_cast<std::size_t>(bpp), width = static_cast<std::size_t>(p.width);
  const bool slides = p.periods || p.narrow;
  size[0] = p.wrapped                          ? wrapped_bytes(bpp)
            : p.narrow && p.width <= kFewSamples ? width * n * sizeof(RankHistogram)
            : p.narrow                         ? n * sizeof(NarrowShared) + width * n * sizeof(NarrowOutput<std::uint64_t>)
            : p.periods ? n * sizeof(RankHistogram)
                        : n * (sizeof(MedianWindow<KerT>) + sizeof(MedianBackground));
  size[1] = static_cast<std::size_t>(p.kept.ring) * row;
  size[2] = static_cast<std::size_t>(p.kept.first) * row;
  size[3] = p.transposed ? 3 * row : 0;
  size[4] = slides ? 0 : column_slots(width, sizeof(ColT)) * n * sizeof(MedianColumn<ColT>);
  size[5] = slides ? 0 : 2 * width * sizeof(void*);
}

template <class ColT, class KerT>
Pass pass(bool transposed, std::int32_t image_width, std::int32_t image_height, int bpp, std::int64_t h) {
  Pass p{};
  p.transposed = transposed;
  p.width = transposed ? image_height : image_width;
  p.height = transposed ? image_width : image_height;
  const std::int64_t window = 2 * h + 1;
  const std::int64_t rx = window % p.width;
  p.periods = rx == 0;
  p.kept = kept_rows(h, p.height);
  // A step of the walk per sample (wider counts cost more), what a row's
  // first window takes, a column's setup, and the strided reads and writes
  // of a pass down the columns; in tenths of a step, in integers (the
  // caller's floating-point flags stay as they were; rx is below the
  // width, so height x rx stays under 2^31).
  const std::int64_t samples = std::int64_t{p.width} * p.height * bpp;
  const std::int64_t strided = transposed ? 4 * samples : 0;
  const std::int64_t walk = samples * (sizeof(KerT) > 2 ? 15 : 10) + std::int64_t{p.height} * bpp * (500 + 2 * rx) +
                            std::int64_t{p.width} * bpp * 400 + strided;
  if (p.periods) {
    p.cost = 2 * samples + std::int64_t{100} * p.height * bpp;
  } else if (wrapped_fits(p.width, h)) {  // a few vector steps a sample, a short search
    p.narrow = p.wrapped = true;
    p.cost = samples * (30) + std::int64_t{100} * p.height * bpp + strided;
  } else if (p.width <= kFewSamples) {  // an update of a histogram for each output, a search for each
    p.narrow = true;
    p.cost = samples * (4 * p.width + 10) + std::int64_t{100} * p.height * bpp;
  } else if (p.width <= kNarrowWidth) {
    // Rows of a few samples: each sample counted into the shared histogram
    // and the len outputs' own whose run (or rest) holds it, on entering
    // and on leaving, and a search per output; against the walk, whose
    // first window and run totals on rows this short cost about six steps
    // a sample more (measured).
    const std::int64_t len = 2 * rx > p.width ? p.width - rx : rx;
    const std::int64_t narrow = samples * (24 + 4 * (1 + len)) + std::int64_t{120} * p.height * bpp + strided;
    p.narrow = narrow < walk + 60 * samples;
    p.cost = p.narrow ? narrow : walk;
  } else {
    p.cost = walk;
  }
  std::size_t size[6];
  regions<ColT, KerT>(p, bpp, size);
  p.bytes = 64;  // for the alignment of the first
  for (std::size_t n : size) p.bytes += (n + 63) / 64 * 64;
  return p;
}

// The budget of a call's working storage.
std::size_t working_budget(std::int64_t size) {
  std::size_t budget = static_cast<std::size_t>(size / 8);
  if (budget < kLeastWorkingBytes) budget = kLeastWorkingBytes;
  return budget > kMostWorkingBytes ? kMostWorkingBytes : budget;
}

// The two passes, down the rows and down the columns, and which to take:
// the cheapest within the budget, else the leanest; `lean` is the leanest,
// for when the first cannot have its block.
template <class ColT, class KerT>
struct Choice {
  Pass passes[2];
  const Pass* best;
  const Pass* lean;
  Choice(std::int32_t width, std::int32_t height, int bpp, std::int64_t h, std::int64_t size)
      : passes{pass<ColT, KerT>(false, width, height, bpp, h), pass<ColT, KerT>(true, width, height, bpp, h)},
        best(nullptr),
        lean(&passes[0]) {
    const std::size_t budget = working_budget(size);
    for (const Pass& p : passes) {
      if (p.bytes < lean->bytes) lean = &p;
      if (p.bytes <= budget && (!best || p.cost < best->cost)) best = &p;
    }
    if (!best) best = lean;
  }
  Choice(const Choice&) = delete;
};

template <class ColT, class KerT>
void column_histograms(std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bpp, std::int64_t h,
                       std::uint64_t rank, std::int64_t size, const MedianKernels& k) {
  const Choice<ColT, KerT> choice(width, height, bpp, h, size);
  const Pass* best = choice.best;
  const Pass* lean = choice.lean;
  void* block = allocate_block(best->bytes, false);
  if (!block && lean->bytes < best->bytes) block = allocate_block((best = lean)->bytes, false);
  if (!block) return;
  const Pass& p = *best;
  std::size_t sizes[6];
  regions<ColT, KerT>(p, bpp, sizes);
  std::uint8_t* region[6];
  auto* at = static_cast<std::uint8_t*>(block);
  at += (64 - reinterpret_cast<std::uintptr_t>(at) % 64) % 64;
  for (int i = 0; i < 6; ++i) {
    region[i] = at;
    at += (sizes[i] + 63) / 64 * 64;
  }
  HistogramRows rows(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp), p.width, bpp,
                     p.transposed, region[1], p.kept.ring, region[2], p.kept.first, region[3]);
  if (p.wrapped) {
    wrapped_rows(rows, p.width, p.height, bpp, h, rank, region[0]);
  } else if (p.periods || (p.narrow && p.width <= kFewSamples)) {
    sliding(rows, p.width, p.height, bpp, h, rank, reinterpret_cast<RankHistogram*>(region[0]), p.narrow);
  } else if (p.narrow) {
    with_narrow_counts(p.width, h, [&](auto t) { narrow_rows<decltype(t)>(rows, p.width, p.height, bpp, h, rank, region[0]); });
  } else {
    const HistogramJob job{&rows, p.width, p.height, bpp, h, rank,
                           static_cast<int>(sizeof(ColT)) * (sizeof(KerT) > sizeof(ColT) ? 1 : 0), region[4], region[5],
                           region[0]};
    k.histogram(job);
  }
  release_block(block);
}

// f(ColT{}, KerT{}) with counts as narrow as the window allows: a column
// counts at most `window` samples, the window window^2.
template <class F>
void with_counts(std::int64_t h, F f) {
  const std::int64_t window = 2 * h + 1;
  if (window <= 15)
    f(std::uint8_t{}, std::uint8_t{});
  else if (window <= 255)
    f(std::uint8_t{}, std::uint16_t{});
  else if (window <= 65535)
    f(std::uint16_t{}, std::uint32_t{});
  else
    f(std::uint32_t{}, std::uint64_t{});
}

// Lines up to kMostNetworkWindow: every row of the square window is the line
// itself, so the window's rank-th is the K-th smallest of the line's S =
// 2h + 1 samples around, K = ceil(rank / S), from a sorting network on 16
// bytes at a time. The line goes through a buffer a chunk at a time: the
// chunk with h pixels either side, those before it kept from the chunk
// before (overwritten since), the first h pixels of the line kept for the
// wrap at its end. Lines shorter than S take the sliding histogram.
using Lanes = std::uint8_t __attribute__((vector_size(16)));
constexpr int kMostLineSorted = 95;
constexpr int kMostLineCounted = 65535;  // samples S of a line's window: 16-bit counts
constexpr std::size_t kLineChunk = 16384;
// Rows of up to kMostFewCounted pixels under windows past the networks
// (up to kMostWrappedWindow) slide one count per output down the rows,
// as a line's (few_counted); wider ones take wrapped_rows.
constexpr int kMostFewCounted = 4;

template <int S, int K>
void line_chunk(const std::uint8_t* buf, std::uint8_t* out, std::size_t len, std::size_t step) {
  for (std::size_t k = 0; k < len; k += 16) {
    Lanes v[S];
    for (int j = 0; j < S; ++j) std::memcpy(&v[j], buf + k + static_cast<std::size_t>(j) * step, 16);
    // Odd-even transposition: S rounds sort S lanes.
    for (int r = 0; r < S; ++r)
      for (int i = r % 2; i + 1 < S; i += 2) {
        const Lanes lo = v[i] < v[i + 1] ? v[i] : v[i + 1];
        v[i + 1] = v[i] < v[i + 1] ? v[i + 1] : v[i];
        v[i] = lo;
      }
    std::memcpy(out + k, &v[K - 1], 16);
  }
}

// Longer windows along a line: sixteen stretches of the chunk side by
// side, one a lane, each keeping its S samples sorted as it slides (a
// sample out, one in: S selects and S min-max a step, against the S^2 / 2
// of a sort per output); the bytes past the stretches (a chunk's tail)
// take the sort. Each channel in turn.
void line_sorted(const std::uint8_t* buf, std::uint8_t* out, std::size_t len, std::size_t step, int S, int K,
                 Lanes* a) {
  const std::size_t per = len / (16 * step);  // pixels of a stretch
  auto lanes = [&](std::size_t pixel, std::size_t c) {
    alignas(16) std::uint8_t g[16];
    for (std::size_t i = 0; i < 16; ++i) g[i] = buf[(i * per + pixel) * step + c];
    Lanes v;
    std::memcpy(&v, g, 16);
    return v;
  };
  for (std::size_t c = 0; per > 0 && c < step; ++c) {
    for (int j = 0; j < S; ++j) a[j] = lanes(static_cast<std::size_t>(j), c);
    for (int r = 0; r < S; ++r)
      for (int i = r % 2; i + 1 < S; i += 2) {
        const Lanes lo = a[i] < a[i + 1] ? a[i] : a[i + 1];
        a[i + 1] = a[i] < a[i + 1] ? a[i + 1] : a[i];
        a[i] = lo;
      }
    for (std::size_t t = 0;; ++t) {
      alignas(16) std::uint8_t g[16];
      std::memcpy(g, &a[K - 1], 16);
      for (std::size_t i = 0; i < 16; ++i) out[(i * per + t) * step + c] = g[i];
      if (t + 1 == per) break;
      // Without the first of the samples (b, S - 1 of them, sorted), then
      // with the next merged in.
      const Lanes gone = lanes(t, c), next = lanes(t + static_cast<std::size_t>(S), c);
      Lanes prev = a[0] < gone ? a[0] : a[1];
      a[0] = prev < next ? prev : next;
      for (int j = 1; j < S - 1; ++j) {
        const Lanes b = a[j] < gone ? a[j] : a[j + 1];
        const Lanes lo = b < next ? b : next;
        a[j] = prev > lo ? prev : lo;
        prev = b;
      }
      a[S - 1] = prev > next ? prev : next;
    }
  }
  // The tail, fewer than 16 pixels: each by itself.
  std::uint8_t* v = reinterpret_cast<std::uint8_t*>(a);
  for (std::size_t k = 16 * per * step; k < len; ++k) {
    for (int j = 0; j < S; ++j) v[j] = buf[k + static_cast<std::size_t>(j) * step];
    std::nth_element(v, v + (K - 1), v + S);
    out[k] = v[K - 1];
  }
}

// Lines under windows past the sorted stretches: a sliding count of each
// channel's S samples and its K-th, which moves from the last pixel's,
// usually not far.
void line_counted(const std::uint8_t* buf, std::uint8_t* out, std::size_t len, std::size_t step, int S, int K) {
  const std::size_t pixels = len / step, span = static_cast<std::size_t>(S) * step;
  for (std::size_t c = 0; c < step; ++c) {
    std::uint16_t count[256] = {};
    const std::uint8_t* p = buf + c;
    for (int j = 0; j < S; ++j) ++count[p[static_cast<std::size_t>(j) * step]];
    unsigned v = 0;
    int below = 0;
    for (std::size_t t = 0; t < pixels; ++t, p += step) {
      while (below >= K) below -= count[--v];
      while (below + count[v] < K) below += count[v++];
      out[t * step + c] = static_cast<std::uint8_t>(v);
      const unsigned gone = p[0], next = p[span];
      --count[gone];
      below -= gone < v;
      ++count[next];
      below += next < v;
    }
  }
}

// Rows of W pixels (`row` bytes, bpp a pixel) under windows of S rows up
// to kMostWrappedWindow: the window of output o holds every sample of its
// rows S / W times and those of its run of S mod W columns from o - h
// once more, so each output keeps a sliding count of its channel weighted
// so, and its median (the counts reach the window's 255^2 samples: 16
// bits).
template <int W>
void few_counted(const std::uint8_t* buf, std::uint8_t* out, std::size_t len, std::size_t row, int bpp, int S,
                 int rank) {
  const std::size_t rows = len / row, span = static_cast<std::size_t>(S) * row;
  const int h = S / 2;
  // weight[o][x]: how often column x is in output o's window.
  int weight[W][W];
  for (int o = 0; o < W; ++o) {
    for (int x = 0; x < W; ++x) weight[o][x] = S / W;
    for (int j = 0; j < S % W; ++j) ++weight[o][static_cast<int>(wrap(o - h + j, W))];
  }
  for (int c = 0; c < bpp; ++c) {
    std::uint16_t count[W][256] = {};
    const std::uint8_t* p = buf + c;
    for (int j = 0; j < S; ++j)
      for (int o = 0; o < W; ++o)
        for (int x = 0; x < W; ++x) count[o][p[static_cast<std::size_t>(j) * row + x * bpp]] += weight[o][x];
    unsigned v[W] = {};
    int below[W] = {};
    for (std::size_t t = 0; t < rows; ++t, p += row) {
      for (int o = 0; o < W; ++o) {
        const std::uint16_t* n = count[o];
        unsigned u = v[o];
        int b = below[o];
        while (b >= rank) b -= n[--u];
        while (b + n[u] < rank) b += n[u++];
        v[o] = u;
        below[o] = b;
        out[t * row + o * bpp + c] = static_cast<std::uint8_t>(u);
      }
      for (int x = 0; x < W; ++x) {
        const unsigned gone = p[x * bpp], next = p[span + x * bpp];
        for (int o = 0; o < W; ++o) {
          const int w = weight[o][x];
          count[o][gone] = static_cast<std::uint16_t>(count[o][gone] - w);
          below[o] -= w & -static_cast<int>(gone < v[o]);
          count[o][next] = static_cast<std::uint16_t>(count[o][next] + w);
          below[o] += w & -static_cast<int>(next < v[o]);
        }
      }
    }
  }
}

// The line (or the rows) through a buffer a chunk at a time: the chunk
// with h units (pixels, or rows of `unit` bytes) either side, those
// before it kept from the chunk before (overwritten since), the first h
// units kept for the wrap at the end; chunks are whole units.
// chunk(buf, out, len, unit, work) with `work_bytes` of working storage.
template <class Chunk>
bool line_pass(std::uint8_t* pixels, std::size_t bytes, std::size_t unit, int S, std::size_t work_bytes, Chunk chunk) {
  const std::size_t hb = static_cast<std::size_t>(S / 2) * unit;
  const std::size_t most = kLineChunk > unit ? kLineChunk / unit * unit : unit;
  const std::size_t buf_bytes = (most + 2 * hb + 16 + 63) / 64 * 64, out_bytes = (most + 63) / 64 * 64;
  auto* block = static_cast<std::uint8_t*>(allocate_block(buf_bytes + out_bytes + (hb + 63) / 64 * 64 + work_bytes, false));
  if (!block) return false;
  std::uint8_t* buf = block;
  std::uint8_t* out = block + buf_bytes;
  std::uint8_t* head = out + out_bytes;  // the line's first hb bytes
  auto* work = reinterpret_cast<Lanes*>(head + (hb + 63) / 64 * 64);
  std::memcpy(head, pixels, hb);
  std::memcpy(buf, pixels + bytes - hb, hb);  // the bytes before the first chunk
  for (std::size_t b0 = 0; b0 < bytes; b0 += most) {
    const std::size_t len = bytes - b0 < most ? bytes - b0 : most;
    // buf holds the source bytes [b0 - hb, b0); then [b0, b0 + len + hb),
    // past the line's end its first bytes.
    const std::size_t take = len + hb < bytes - b0 ? len + hb : bytes - b0;
    std::memcpy(buf + hb, pixels + b0, take);
    std::memcpy(buf + hb + take, head, len + hb - take);
    chunk(buf, out, len, unit, work);
    std::memcpy(pixels + b0, out, len);
    std::memmove(buf, buf + len, hb);
  }
  release_block(block);
  return true;
}

// windowSize 3 to kMostNetworkWindow on a line of at least S pixels:
// each of its S samples around is S times in the window, so the rank-th
// of the window is the K-th of them, K = ceil(rank / S).
template <int W>
void line_window(std::uint8_t* pixels, std::size_t bytes, int bpp) {
  constexpr int S = W / 2 * 2 + 1, rank = W * W / 2 + 1;
  line_pass(pixels, bytes, static_cast<std::size_t>(bpp), S, 0,
            [](const std::uint8_t* buf, std::uint8_t* out, std::size_t len, std::size_t step, Lanes*) {
              line_chunk<S, (rank + S - 1) / S>(buf, out, len, step);
            });
}
// Past the networks, up to kMostLineSorted, the sorted stretches; then
// the sliding counts.
void line_median_slid(std::uint8_t* pixels, std::size_t bytes, int bpp, int window_size) {
  const int S = window_size / 2 * 2 + 1;
  const int K = static_cast<int>((std::int64_t{window_size} * window_size / 2 + S) / S);  // ceil(rank / S)
  const bool sorted = window_size <= kMostLineSorted;
  line_pass(pixels, bytes, static_cast<std::size_t>(bpp), S, sorted ? static_cast<std::size_t>(S) * sizeof(Lanes) : 0,
            [&](const std::uint8_t* buf, std::uint8_t* out, std::size_t len, std::size_t step, Lanes* work) {
              if (sorted)
                line_sorted(buf, out, len, step, S, K, work);
              else
                line_counted(buf, out, len, step, S, K);
            });
}
// Rows of two to kMostFewCounted pixels, at least S of them.
template <int... W>
void few_median(std::uint8_t* pixels, std::size_t bytes, int width, int bpp, int window_size,
                std::integer_sequence<int, W...>) {
  const int S = window_size / 2 * 2 + 1, rank = window_size * window_size / 2 + 1;
  line_pass(pixels, bytes, static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp), S, 0,
            [&](const std::uint8_t* buf, std::uint8_t* out, std::size_t len, std::size_t row, Lanes*) {
              ((width == W + 2 ? few_counted<W + 2>(buf, out, len, row, bpp, S, rank) : void()), ...);
            });
}
template <int... W>
void line_median(std::uint8_t* pixels, std::size_t bytes, int bpp, int window_size,
                 std::integer_sequence<int, W...>) {
  ((window_size == W + 3 ? line_window<W + 3>(pixels, bytes, bpp) : void()), ...);
}

// A line, one row or one pixel wide, is taken as one pixel wide whatever
// the window: its bytes are those of the same line lying the other way,
// and the square window is symmetric. Down one column, the networks'
// rows and the columns' walk would cost a call or a row a sample, and a
// block the size of the line: windowSize 3 to kMostNetworkWindow take
// line_median, larger ones up to kMostLineCounted line_median_slid, and
// on lines shorter than the window the sliding histogram (the window
// whole periods across).
bool as_line(std::int32_t& width, std::int32_t& height) {
  if (width != 1 && height != 1) return false;
  height = width == 1 ? height : width;
  width = 1;
  return true;
}

#include "narrow.inc"

void median(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t bpp,
            std::int32_t window_size) {
  std::int64_t size;
  if (!image_size(width, height, bpp, size) || bpp < 1) return;
  const MedianKernels& k = median_kernels();
  const bool line = as_line(width, height);
  if (line && window_size <= kMostNetworkWindow && height >= (window_size | 1)) {
    line_median(pixels, static_cast<std::size_t>(size), bpp, window_size,
                std::make_integer_sequence<int, kMostNetworkWindow - 2>{});
    return;
  }
  if (line && (window_size | 1) <= kMostLineCounted && height >= (window_size | 1)) {
    line_median_slid(pixels, static_cast<std::size_t>(size), bpp, window_size);
    return;
  }
  if (!line && window_size <= kMostNetworkWindow && narrow_median(pixels, width, height, bpp, window_size, k)) return;
  if (!line && width <= kMostFewCounted && window_size <= kMostWrappedWindow && height >= (window_size | 1)) {
    few_median(pixels, static_cast<std::size_t>(size), width, bpp, window_size,
               std::make_integer_sequence<int, kMostFewCounted - 1>{});
    return;
  }
  if (!line && window_size == 3) {
    median3_rows(pixels, width, height, bpp, k.rows3);
    return;
  }
  if (!line && window_size <= 9) {
    void (*const networks[])(const RowsJob&) = {k.rows4, k.rows5, k.rows6, k.rows7, k.rows8, k.rows9};
    auto* kernel = networks[window_size - 4];
    network_rows(pixels, width, height, bpp, window_size, 4, kMedianRowsWork,
                 [&](const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t bytes, std::uint8_t* work) {
                   kernel(RowsJob{rows, {out[0], out[1], out[2], out[3]}, bytes, bpp, work});
                 });
    return;
  }
  // The separable networks, up to the level's most_network_window
  // (rank_rows 0 past it), where their rows of copies keep within the
  // column histograms' budget and rows are more than eight samples wide
  // (which the networks would take a call a row).
  if (!line && window_size <= kMostNetworkWindow && k.rank_rows(window_size) > 0 && width > kFewSamples + 1 &&
      network_block(width, height, bpp, window_size, k.rank_rows(window_size), kMedianRankWork).bytes <=
          working_budget(size)) {
    network_rows(pixels, width, height, bpp, window_size, k.rank_rows(window_size), kMedianRankWork,
                 [&](const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t bytes, std::uint8_t* work) {
                   k.rank(RankJob{rows, out, bytes, bpp, window_size, work});
                 });
    return;
  }
  const std::int64_t h = window_size / 2;
  const std::uint64_t rank = static_cast<std::uint64_t>(std::int64_t{window_size} * window_size / 2 + 1);
  with_counts(h, [&](auto col, auto ker) {
    column_histograms<decltype(col), decltype(ker)>(pixels, width, height, bpp, h, rank, size, k);
  });
}

}  // namespace

HistogramPassInfo histogram_pass(std::int32_t width, std::int32_t height, std::int32_t bpp, std::int32_t window_size) {
  HistogramPassInfo info{};
  std::int64_t size;
  if (!image_size(width, height, bpp, size) || bpp < 1 || window_size < 3) return info;
  as_line(width, height);
  with_counts(window_size / 2, [&](auto col, auto ker) {
    const Choice<decltype(col), decltype(ker)> choice(width, height, bpp, window_size / 2, size);
    const Pass& p = *choice.best;
    info = {p.transposed, p.periods, p.narrow, p.kept.ring, p.kept.first, p.bytes};
  });
  return info;
}

}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxMedianFilter(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                  std::int32_t bytesPerPixel, std::int32_t windowSize) {
  if (!pixels) return;
  if (bytesPerPixel > 3) {
    depth_warning(kNo32Bit);
    return;
  }
  if (bytesPerPixel == 0) bytesPerPixel = 3;
  if (windowSize < 3) return;
  median(pixels, width, height, bytesPerPixel, windowSize);
}

void TAVRELO_CALL gfxMedianFilter8Bit(std::uint8_t* pixels, std::int32_t width,
                                      std::int32_t height, std::int32_t windowSize) {
  if (!pixels || windowSize < 3) return;
  median(pixels, width, height, 1, windowSize);
}

}  // extern "C"
