// Convolution filters: gfxSharpen and gfxBlur, pass after pass in place,
// with wrapped addressing.
#include "convolve.h"

#include <cstring>
#include <utility>

#include "../../frame/image.h"
#include "../../frame/scratch.h"
#include "../planes.h"
#include "tavrelo.h"

namespace tavrelo {

void convolve_row_scalar(Kernel k, const RowJob& job) {
  const std::ptrdiff_t b = job.bpp, p = 2 * b;
  const std::int16_t* inner = job.inner + p;
  const std::int16_t* v5 = inner + kSumsSpan;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(job.bytes);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const int ring = inner[i - b] + inner[i] + inner[i + b];
    const int outer = v5[i - p] + v5[i + p];
    const int centre = 14 * job.centre[i];
    if (k == Kernel::Blur) {
      job.out[i] = static_cast<std::uint8_t>((((ring + outer + centre + 23) >> 4) * 21846) >> 16);
    } else {
      const int s = ring - outer + centre;
      const int q = (s + 7 + ((s >> 4) & 1)) >> 4;
      job.out[i] = clamp_to_byte(q);
    }
  }
}

void gather3_scalar(const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp) {
  for (std::size_t i = 0; i < count; ++i, pixels += bpp, packed += 3) {
    packed[0] = pixels[0];
    packed[1] = pixels[1];
    packed[2] = pixels[2];
  }
}

void scatter3_scalar(const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp) {
  for (std::size_t i = 0; i < count; ++i, pixels += bpp, packed += 3) {
    pixels[0] = packed[0];
    pixels[1] = packed[1];
    pixels[2] = packed[2];
    std::memset(pixels + 3, 0, static_cast<std::size_t>(bpp) - 3);
  }
}

namespace {

// Every pass runs in place. The filtered bytes of each row (channels 0..2,
// packed to 3 a pixel for 4 bytes per pixel and more) are copied into a row
// of their own before the row is overwritten, with the bytes of the wrapped
// columns on either side, so that the vertical sums need no wrapping. Rows
// enter at y + 2 in a ring of five; rows 0 and 1 stay for the bottom's wrap.
// Images of at most four rows keep all of them, a strip of columns at a
// time where the rows are long (a block the size of the image would cost
// more in fresh pages than the filter itself).
class Passes {
 public:
  Passes(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t bpp)
      : pixels_(pixels), height_(height), bpp_(bpp), packed_(bpp > 3),
        step_(bpp < 3 ? bpp : 3), width_(static_cast<std::size_t>(width)),
        n_(width_ * static_cast<std::size_t>(step_)), pad_(2 * static_cast<std::size_t>(step_)),
        stride_(width_ * static_cast<std::size_t>(bpp)), k_(convolve_kernels()) {
    // Each kept row with its padding, plus a vector's reach past the last;
    // the sums and the rows start on 64-byte lines, so that the vectors
    // over them do not cross lines.
    strip_ = height < 5 && width_ >= kStripPixels + 2 ? kStripPixels : width_;
    // A strip may take one pixel more, so that none is left alone at the end.
    const std::size_t span = strip_ < width_ ? (strip_ + 1) * static_cast<std::size_t>(step_) : n_;
    slot_bytes_ = (span + 2 * pad_ + 63) / 64 * 64;
    const std::size_t slots = height < 5 ? static_cast<std::size_t>(height) : 7;
    const std::size_t sums = (2 * kSumsSpan * sizeof(std::int16_t) + 63) / 64 * 64;
    block_ = static_cast<std::uint8_t*>(
        allocate_block(sums + (slots + (packed_ ? 1 : 0)) * slot_bytes_ + 64 + 63, false));
    if (!block_) return;
    std::uint8_t* const base = block_ + (64 - reinterpret_cast<std::uintptr_t>(block_) % 64) % 64;
    sums_ = reinterpret_cast<std::int16_t*>(base);
    for (std::size_t s = 0; s < slots; ++s) slot_[s] = base + sums + s * slot_bytes_;
    out_ = base + sums + slots * slot_bytes_;
  }
  ~Passes() { release_block(block_); }
  Passes(const Passes&) = delete;
  Passes& operator=(const Passes&) = delete;

  bool ok() const { return block_ != nullptr; }

  // One pass; false when it changed no byte.
  bool run(Kernel kernel, bool first) {
    // A first pass over pixels of 4 bytes and more may clear channel 3.
    if (strip_ < width_) return run_strips(kernel, first);
    bool changed = packed_ && first;
    const std::int32_t h = height_;
    std::uint8_t* window[5] = {};
    if (h < 5) {
      for (std::int32_t r = 0; r < h; ++r) take(r, slot_[r]);
    } else {
      entered_ = 0;
      take(0, slot_[0]);
      take(1, slot_[1]);
      window[0] = enter(h - 2);
      window[1] = enter(h - 1);
      window[2] = slot_[0];
      window[3] = slot_[1];
      window[4] = enter(2);
    }
    for (std::int32_t y = 0; y < h; ++y) {
      if (h < 5) {
        for (int k = 0; k < 5; ++k) window[k] = slot_[wrap(y + k - 2, h)];
      } else if (y > 0) {
        for (int k = 0; k < 4; ++k) window[k] = window[k + 1];
        // 64 bits: y + 2 passes 2^31 on the tallest images.
        const std::int64_t r = std::int64_t{y} + 2;
        window[4] = r < h ? enter(static_cast<std::int32_t>(r)) : slot_[r - h];  // rows 0 and 1 as they were
      }
      // The row that enters next is fetched while this one is filtered.
      const std::uint8_t* ahead = h >= 5 && y + 3 < h ? pixels_ + static_cast<std::size_t>(y + 3) * stride_ : nullptr;
      changed = filter_row(kernel, window, y, ahead) || changed;
    }
    return changed;
  }

 private:
  // Pixels a strip of columns of a short image.
  static constexpr std::size_t kStripPixels = 4096;

  // A pass over fewer than five long rows, strip by strip: each slot holds
  // its row's strip as it was, with two columns either side; the columns
  // left of a strip, already overwritten, come from the strip before, and
  // the right-hand wrap of the last from the first two columns kept aside.
  bool run_strips(Kernel kernel, bool first) {
    bool changed = packed_ && first;
    const std::int32_t h = height_;
    std::uint8_t head[4][6];
    for (std::int32_t r = 0; r < h; ++r) take_columns(r, 0, 2, head[r], false);
    std::size_t before = 0;
    for (std::size_t p0 = 0; p0 < width_;) {
      const std::size_t rest = width_ - p0, len = rest <= strip_ + 1 ? rest : strip_;
      const std::size_t bytes = len * static_cast<std::size_t>(step_);
      for (std::int32_t r = 0; r < h; ++r) {
        std::uint8_t* row = slot_[r] + pad_;
        if (p0 == 0)
          take_columns(r, width_ - 2, 2, row - pad_, false);
        else
          std::memmove(row - pad_, row + before - pad_, pad_);
        take_columns(r, p0, len, row, true);
        if (p0 + len == width_)
          std::memcpy(row + bytes, head[r], pad_);
        else
          take_columns(r, p0 + len, 2, row + bytes, false);
      }
      std::uint8_t* window[5];
      for (std::int32_t y = 0; y < h; ++y) {
        for (int k = 0; k < 5; ++k) window[k] = slot_[wrap(y + k - 2, h)];
        changed = filter_row(kernel, window, y, nullptr, p0, bytes) || changed;
      }
      before = bytes;
      p0 += len;
    }
    return changed;
  }

  // The filtered bytes of `count` pixels of row r from column `col` into
  // `to`; a few pixels the plain way, which writes no byte past them.
  void take_columns(std::int32_t r, std::size_t col, std::size_t count, std::uint8_t* to, bool many) {
    const std::uint8_t* src = pixels_ + static_cast<std::size_t>(r) * stride_ + col * static_cast<std::size_t>(bpp_);
    if (!packed_)
      std::memcpy(to, src, count * static_cast<std::size_t>(step_));
    else if (many)
      k_.gather3(src, to, count, bpp_);
    else
      gather3_scalar(src, to, count, bpp_);
  }

  // The filtered bytes of row r into `slot`, with the wrapped columns.
  void take(std::int32_t r, std::uint8_t* slot) {
    const std::uint8_t* src = pixels_ + static_cast<std::size_t>(r) * stride_;
    std::uint8_t* row = slot + pad_;
    if (packed_)
      k_.gather3(src, row, width_, bpp_);
    else
      std::memcpy(row, src, n_);
    // Columns -2 and -1 on the left, width and width + 1 on the right, as
    // often wrapped as a narrow row needs.
    for (std::size_t j = 0; j < pad_; ++j) {
      row[n_ + j] = row[j % n_];
      row[-1 - static_cast<std::ptrdiff_t>(j)] = row[n_ - 1 - j % n_];
    }
  }

  // Row r into the next slot of the ring.
  std::uint8_t* enter(std::int32_t r) {
    std::uint8_t* slot = slot_[2 + entered_ % 5];
    ++entered_;
    take(r, slot);
    return slot;
  }

  // Row y from its window (the filtered bytes of pixels from column p0 on,
  // all of them unless `n` says fewer); true when it changed a filtered
  // byte. The row at `ahead`, when there is one, is asked for a share a
  // chunk.
  bool filter_row(Kernel kernel, std::uint8_t* const window[5], std::int32_t y, const std::uint8_t* ahead,
                  std::size_t p0 = 0, std::size_t n = 0) {
    if (n == 0) n = n_;
    std::uint8_t* dst = pixels_ + static_cast<std::size_t>(y) * stride_ + p0 * static_cast<std::size_t>(bpp_);
    std::uint8_t* out = packed_ ? out_ : dst;
    // Chunks of about equal length, none much shorter than kChunk, each a
    // whole number of 64-byte lines but the last.
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    const std::size_t length = ((n + chunks - 1) / chunks + 63) / 64 * 64;
    const std::uint8_t* centre = window[2] + pad_;
    for (std::size_t c0 = 0; c0 < n; c0 += length) {
      const std::size_t c1 = c0 + length < n ? c0 + length : n;
      if (ahead)
        for (std::size_t a = c0 * stride_ / n_; a < c1 * stride_ / n_; a += 64) __builtin_prefetch(ahead + a);
      Chunk chunk{{}, c1 - c0, out + c0, step_, sums_};
      for (int k = 0; k < 5; ++k) chunk.rows[k] = window[k] + c0;  // from column c0 - 2
      k_.filter(kernel, chunk);
    }
    const bool changed = std::memcmp(out, centre, n) != 0;
    if (packed_) k_.scatter3(out_, dst, n / static_cast<std::size_t>(step_), bpp_);
    return changed;
  }

  std::uint8_t* const pixels_;
  const std::int32_t height_, bpp_;
  const bool packed_;
  const int step_;
  const std::size_t width_, n_, pad_, stride_;
  const ConvolveKernels& k_;
  std::size_t strip_ = 0;  // pixels a strip
  std::size_t slot_bytes_ = 0;
  std::uint8_t* block_ = nullptr;
  std::int16_t* sums_ = nullptr;
  std::uint8_t* slot_[7] = {};
  std::uint8_t* out_ = nullptr;
  unsigned entered_ = 0;
};

#include "narrow.inc"

void convolve(Kernel kernel, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
              std::int32_t bpp, std::int32_t passes) {
  if (passes <= 0 || !pixels || bpp < 1) return;
  std::int64_t size;
  if (!image_size(width, height, bpp, size)) return;
  // Rows of a few pixels go down planes (narrow.inc). One pixel wide
  // otherwise is one row of the same bytes lying the other way: both
  // kernels are symmetric and their sums exact, so the bytes are the same,
  // and a row costs no pass over millions of one-pixel rows.
  if (narrow_passes(kernel, pixels, width, height, bpp, passes)) return;
  if (width == 1) std::swap(width, height);
  Passes p(pixels, width, height, bpp);
  if (!p.ok()) return;
  // A pass that changes no byte ends the loop: every later pass would find
  // the same bytes again.
  for (std::int32_t pass = 0; pass < passes; ++pass)
    if (!p.run(kernel, pass == 0)) break;
}

}  // namespace
}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxSharpen(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                             std::int32_t bytesPerPixel, std::int32_t passes) {
  convolve(Kernel::Sharpen, pixels, width, height, bytesPerPixel, passes);
}

void TAVRELO_CALL gfxBlur(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                          std::int32_t bytesPerPixel, std::int32_t passes) {
  convolve(Kernel::Blur, pixels, width, height, bytesPerPixel, passes);
}

}  // extern "C"
