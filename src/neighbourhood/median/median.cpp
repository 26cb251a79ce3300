// Median filters: gfxMedianFilter and gfxMedianFilter8Bit.
//
// Every channel byte becomes the T-th smallest of its channel over the
// wrapped (2h + 1)-square window, repeats counted, exactly as a histogram
// counted afresh for every pixel would give it. Three forms give those
// bytes:
// - windowSize 3 to 9: minimum and maximum networks, four rows at a time
//   (rows.inc), in place: for 3 straight from the image rows, for
//   4 to 9 through a ring of padded copies of the source rows, a row
//   copied before the first output row that would overwrite it is written;
// - windowSize 10 to kMostNetworkWindow (networks.h): the generated
//   separable networks, eight rows at a time, through the same ring;
// - larger windows: column histograms (columns.inc) into the scratch
//   image, or in place through a few held rows where one strip holds
//   every column and the window is short beside the image;
// - the rare window shapes whose column histograms would not fit a bounded
//   block: one sliding histogram per channel, which counts each pixel
//   with its multiplicity in 64 bits.

#include <cstring>

#include "../../frame/image.h"
#include "../../frame/scratch.h"
#include "../../frame/warning.h"
#include "median.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// The next index along an axis of n, wrapping.
inline std::int64_t step(std::int64_t i, std::int64_t n) { return i + 1 == n ? 0 : i + 1; }

// One channel of the image as a grid of samples.
struct Plane {
  const std::uint8_t* base;  // channel byte of pixel (0, 0)
  std::int64_t width, height, bpp, stride;
  std::uint8_t at(std::int64_t x, std::int64_t y) const { return base[y * stride + x * bpp]; }
};

// A 256-bin histogram with the running rank search: below_ counts the
// samples under value_, which moves from the last pixel's value, usually
// not far.
class RankHistogram {
 public:
  explicit RankHistogram(std::uint64_t rank) : rank_(rank) {}
  void clear() {
    std::memset(count_, 0, sizeof count_);
    value_ = 0;
    below_ = 0;
  }
  void add(unsigned v, std::uint64_t k) {
    count_[v] += k;
    below_ += k & (0 - static_cast<std::uint64_t>(v < value_));
  }
  void remove(unsigned v, std::uint64_t k) {
    count_[v] -= k;
    below_ -= k & (0 - static_cast<std::uint64_t>(v < value_));
  }
  // Adds a whole histogram; only at the start of a row, while the search
  // stands at 0 and nothing lies below it.
  void add_all(const std::uint64_t* h, std::uint64_t k) {
    for (int v = 0; v < 256; ++v) count_[v] += k * h[v];
  }
  // The smallest value whose cumulative count reaches the rank.
  unsigned select() {
    while (below_ >= rank_) below_ -= count_[--value_];
    while (below_ + count_[value_] < rank_) below_ += count_[value_++];
    return value_;
  }

 private:
  std::uint64_t count_[256];
  std::uint64_t rank_;
  unsigned value_ = 0;
  std::uint64_t below_ = 0;
};

// The sliding histogram of one channel: moving one column right removes
// the leaving column's samples and adds the entering column's. A window of
// W = q n + r positions along an axis of n covers every index q times and
// a wrapped run of r indices once more, so no step costs more than a
// window of the image's own size.
bool sliding_median(const Plane& p, std::uint8_t* out, std::int64_t h, std::uint64_t rank) {
  const std::int64_t window = 2 * h + 1;
  const std::int64_t qx = window / p.width, rx = window % p.width;
  const std::int64_t qy = window / p.height, ry = window % p.height;
  // Byte offsets of the rows of the row run, refreshed per row: no division
  // per sample.
  auto* run_rows = static_cast<std::int64_t*>(allocate_block(sizeof(std::int64_t) * (ry ? ry : 1), false));
  if (!run_rows) return false;
  // Background of whole periods: every pixel qx * qy times; the rows of the
  // row run qx times each; the columns of the column run qy times each.
  std::uint64_t all[256] = {}, rows[256] = {}, cols[256] = {};
  if (qx > 0 && qy > 0) {
    for (std::int64_t y = 0; y < p.height; ++y)
      for (std::int64_t x = 0; x < p.width; ++x) ++all[p.at(x, y)];
  }
  if (qy > 0) {  // columns of the run of x = 0, over all rows
    for (std::int64_t i = 0; i < rx; ++i)
      for (std::int64_t y = 0; y < p.height; ++y) ++cols[p.at(wrap(i - h, p.width), y)];
  }
  RankHistogram hist(rank);
  for (std::int64_t y = 0; y < p.height; ++y) {
    const std::int64_t first_row = wrap(y - h, p.height);
    for (std::int64_t j = 0, r = first_row; j < ry; ++j, r = step(r, p.height)) run_rows[j] = r * p.stride;
    if (qx > 0) {  // the row run slides down one row
      if (y == 0) {
        for (std::int64_t j = 0; j < ry; ++j)
          for (std::int64_t x = 0; x < p.width; ++x) ++rows[p.base[run_rows[j] + x * p.bpp]];
      } else if (ry > 0) {
        const std::int64_t gone = wrap(first_row - 1, p.height);
        const std::int64_t come = wrap(first_row + ry - 1, p.height);
        for (std::int64_t x = 0; x < p.width; ++x) {
          --rows[p.at(x, gone)];
          ++rows[p.at(x, come)];
        }
      }
    }
    hist.clear();
    if (qx > 0 && qy > 0) hist.add_all(all, static_cast<std::uint64_t>(qx * qy));
    if (qx > 0) hist.add_all(rows, static_cast<std::uint64_t>(qx));
    if (qy > 0) hist.add_all(cols, static_cast<std::uint64_t>(qy));
    std::int64_t gone = wrap(-h, p.width);  // first column of the run
    for (std::int64_t i = 0, x = gone; i < rx; ++i, x = step(x, p.width)) {
      const std::uint8_t* column = p.base + x * p.bpp;
      for (std::int64_t j = 0; j < ry; ++j) hist.add(column[run_rows[j]], 1);
    }
    std::int64_t come = wrap(rx - h, p.width);  // the column after the run
    std::uint8_t* o = out + y * p.stride;
    for (std::int64_t x = 0;; ++x) {
      o[x * p.bpp] = static_cast<std::uint8_t>(hist.select());
      if (x + 1 == p.width) break;
      if (rx == 0) continue;  // whole periods only: the same window everywhere
      const std::uint8_t* out_col = p.base + gone * p.bpp;
      const std::uint8_t* in_col = p.base + come * p.bpp;
      if (qy > 0) {
        for (std::int64_t y2 = 0; y2 < p.height; ++y2) {
          hist.remove(out_col[y2 * p.stride], static_cast<std::uint64_t>(qy));
          hist.add(in_col[y2 * p.stride], static_cast<std::uint64_t>(qy));
        }
      }
      for (std::int64_t j = 0; j < ry; ++j) {
        hist.remove(out_col[run_rows[j]], 1);
        hist.add(in_col[run_rows[j]], 1);
      }
      gone = step(gone, p.width);
      come = step(come, p.width);
    }
  }
  release_block(run_rows);
  return true;
}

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
template <class Kernel>
bool network_rows(std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bpp, int window_size, int group,
                  std::size_t work_bytes, Kernel kernel) {
  const int h = window_size / 2, ring = 2 * h + group, kept = h + group - 1;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  const std::size_t pad = static_cast<std::size_t>(h * bpp);
  const std::size_t bytes = n > kMedianMinRowBytes ? n : kMedianMinRowBytes;
  const std::size_t slot = (pad + bytes + pad + 63) / 64 * 64;
  const bool ringed = height >= ring;
  const int slots = ringed ? ring + kept : height;
  // Temporary output rows: for rows under the kernels' width, and for the
  // rows of a last group past the image; then the kernels' work block.
  const std::size_t rows_end = static_cast<std::size_t>(slots) * slot + static_cast<std::size_t>(group) * bytes;
  auto* block = static_cast<std::uint8_t*>(allocate_block(rows_end + 64 + work_bytes, true));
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

// A strip's column histograms take up to kStripBytes. A row meets its
// columns in order, each once on moving down and twice in the window's
// walk within a window's width, so the walk needs only the window's
// columns in the level-1 and level-2 caches and the rest streams from the
// level-3 cache: the strip is wide so that the window - 1 columns every
// strip counts twice are few. Column histograms beyond kMostColumnBytes (a
// window wider than a very wide image) make a call take the sliding
// histogram rather than a larger block.
constexpr std::size_t kStripBytes = 2 << 20;
constexpr std::size_t kMostColumnBytes = 32 << 20;

enum class Outcome { kDone, kNoMemory, kTooLarge };

template <class ColT, class KerT>
Outcome column_histograms(std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bpp,
                          std::int64_t h, std::uint64_t rank, std::int64_t size, const MedianKernels& k) {
  const std::int64_t window = 2 * h + 1;
  const bool wide = window >= width;  // whole periods across
  const std::size_t column = sizeof(MedianColumn<ColT>) * static_cast<std::size_t>(bpp);
  std::int64_t strip = static_cast<std::int64_t>(kStripBytes / column) - (window - 1);
  if (strip < 64) strip = 64;
  if (strip < width) {  // strips of equal widths
    const std::int64_t strips = (width + strip - 1) / strip;
    strip = (width + strips - 1) / strips;
  }
  const bool whole = wide || strip >= width;
  const std::int64_t slots = whole ? width : strip + window - 1;
  if (static_cast<std::uint64_t>(slots) * column > kMostColumnBytes) return Outcome::kTooLarge;
  const std::size_t columns = static_cast<std::size_t>(slots) * column;
  const std::size_t windows = static_cast<std::size_t>(bpp) *
                              (sizeof(MedianWindow<KerT>) + (wide ? 784 * sizeof(KerT) : 0));
  const std::size_t table = static_cast<std::size_t>(whole ? 2 * std::int64_t{width} : strip + window) * sizeof(void*);
  auto* work = static_cast<std::uint8_t*>(allocate_block(windows + columns + table + 64, false));
  if (!work) return Outcome::kNoMemory;
  // One strip writes the image in place, its output rows held until their
  // sources are done with, where those rows are few: no image-sized block
  // to fault in and copy back.
  const bool in_place = whole && window < height && (2 * h + 2) * 4 <= height;
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  ScratchImage scratch(in_place ? static_cast<std::size_t>(2 * h + 2) * row : static_cast<std::size_t>(size),
                       false);  // every byte is written
  if (!scratch.ok()) {
    release_block(work);
    return Outcome::kNoMemory;
  }
  std::uint8_t* aligned = work + (64 - reinterpret_cast<std::uintptr_t>(work) % 64) % 64;
  HistogramJob job{pixels, in_place ? pixels : scratch.data(), width, height, bpp, h, rank,
                   static_cast<int>(sizeof(ColT)) * (sizeof(KerT) > sizeof(ColT) ? 1 : 0),
                   static_cast<std::int32_t>(whole ? width : strip), whole, aligned + windows,
                   aligned + windows + columns, aligned, in_place ? scratch.data() : nullptr};
  k.histogram(job);
  if (!in_place) std::memcpy(pixels, scratch.data(), static_cast<std::size_t>(size));
  release_block(work);
  return Outcome::kDone;
}

void median(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t bpp,
            std::int32_t window_size) {
  std::int64_t size;
  if (!image_size(width, height, bpp, size) || bpp < 1) return;
  const MedianKernels& k = median_kernels();
  if (window_size == 3) {
    median3_rows(pixels, width, height, bpp, k.rows3);
    return;
  }
  if (window_size <= 9) {
    void (*const networks[])(const RowsJob&) = {k.rows4, k.rows5, k.rows6, k.rows7, k.rows8, k.rows9};
    auto* kernel = networks[window_size - 4];
    network_rows(pixels, width, height, bpp, window_size, 4, kMedianRowsWork,
                 [&](const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t bytes, std::uint8_t* work) {
                   kernel(RowsJob{rows, {out[0], out[1], out[2], out[3]}, bytes, bpp, work});
                 });
    return;
  }
  if (window_size <= kMostNetworkWindow) {
    network_rows(pixels, width, height, bpp, window_size, k.rank_rows(window_size), kMedianRankWork,
                 [&](const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t bytes, std::uint8_t* work) {
                   k.rank(RankJob{rows, out, bytes, bpp, window_size, work});
                 });
    return;
  }
  const std::int64_t h = window_size / 2, window = 2 * h + 1;
  const std::uint64_t rank = static_cast<std::uint64_t>(std::int64_t{window_size} * window_size / 2 + 1);
  // Counts as narrow as the window allows: a column counts at most
  // `window` samples, the window window^2.
  const Outcome outcome =
      window <= 15      ? column_histograms<std::uint8_t, std::uint8_t>(pixels, width, height, bpp, h, rank, size, k)
      : window <= 255   ? column_histograms<std::uint8_t, std::uint16_t>(pixels, width, height, bpp, h, rank, size, k)
      : window <= 65535 ? column_histograms<std::uint16_t, std::uint32_t>(pixels, width, height, bpp, h, rank, size, k)
                        : column_histograms<std::uint32_t, std::uint64_t>(pixels, width, height, bpp, h, rank, size, k);
  if (outcome != Outcome::kTooLarge) return;
  // Every byte of the scratch image is written, so it needs no zero fill.
  ScratchImage scratch(static_cast<std::size_t>(size), false);
  if (!scratch.ok()) return;
  for (int c = 0; c < bpp; ++c) {
    const Plane plane{pixels + c, width, height, bpp, std::int64_t{width} * bpp};
    if (!sliding_median(plane, scratch.data() + c, h, rank)) return;
  }
  std::memcpy(pixels, scratch.data(), static_cast<std::size_t>(size));
}

}  // namespace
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
