/*
 * Computes image operations in plain scalar code. The table functions turn a parameter into 256
 * output bytes, which the two walks apply in place; the other operations work on the pixels
 * directly, some by way of a scratch image so that no output feeds a later input. Real results are
 * rounded in the thread's current rounding mode, which has to be set beforehand. The do loops take
 * their first step before testing the bound, so they need at least one pixel.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ref {

std::int32_t to_int32(long double r) {
  long double n = std::nearbyint(r);
  // The negated test also catches NaN. Whatever does not fit becomes INT32_MIN, which clamp turns
  // into 0, so a far too large positive result ends as 0 and not as 255.
  if (!(n >= -2147483648.0L && n <= 2147483647.0L)) return INT32_MIN;
  return static_cast<std::int32_t>(n);
}

std::uint8_t clamp(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

Table contrast_table(float c) {
  Table t{};
  for (int v = 0; v < 256; ++v) {
    long double d = v - 128;
    long double r = d * static_cast<long double>(c) + 128.0L;
    t[v] = clamp(to_int32(r));
  }
  return t;
}

Table brightness_table(std::int32_t b) {
  Table t{};
  for (int v = 0; v < 256; ++v) {
    // The 64-bit sum cannot overflow, and as v is not negative only the upper end can wrap. With b
    // = 2147483600, v = 47 still fits and gives 255, while v = 48 wraps to -2147483648 and gives
    // 0.
    std::int64_t s = static_cast<std::int64_t>(v) + b;
    // two's complement wrap of the 32-bit sum
    if (s > INT32_MAX) s -= std::int64_t{1} << 32;
    t[v] = clamp(static_cast<std::int32_t>(s));
  }
  return t;
}

Table window_table(float s, std::int32_t level) {
  Table t{};
  for (int v = 0; v < 256; ++v) {
    long double d = v - 128;
    long double r = d * static_cast<long double>(s);
    r = r + static_cast<long double>(level);
    r = r + 128.0L;
    t[v] = clamp(to_int32(r));
  }
  return t;
}

void per_pixel_walk(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                    const Table& t) {
  const std::int64_t size = std::int64_t{w} * h * bpp;
  // The loop stops short of the last pixel unless it is the only one: 4 pixels of 3 bytes give
  // last = 9 and the offsets 0, 3 and 6.
  const std::int64_t last = size - bpp;
  std::int64_t off = 0;
  do {
    // With 2 bytes per pixel, k = 2 lands on the next pixel's first byte, which the next round, if
    // there is one, maps again. A fourth byte is left as it is.
    for (int k = 0; k < 3; ++k) {
      if (bpp == 1 && k > 0) break;                // one byte per pixel: the byte itself
      if (bpp != 0 && off + k >= size) break;      // never past the image
      p[off + k] = t[p[off + k]];
    }
    off += bpp;
  } while (off < last);
}

void per_byte_walk(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                   const Table& t) {
  const std::int64_t last = std::int64_t{w} * h * bpp - bpp;
  std::int64_t off = 0;
  do {
    p[off] = t[p[off]];
    off += 1;
  } while (off < last);
}

namespace {
const double kW0 = 0.299, kW1 = 0.587, kW2 = 0.114;
}

std::uint8_t weighted_grey(unsigned b0, unsigned b1, unsigned b2) {
  long double p0 = static_cast<long double>(b0) * kW0;
  long double p1 = static_cast<long double>(b1) * kW1;
  long double s1 = p0 + p1;
  long double p2 = static_cast<long double>(b2) * kW2;
  long double s2 = s1 + p2;
  return static_cast<std::uint8_t>(to_int32(s2));
}

std::uint8_t weighted_grey_double(unsigned b0, unsigned b1, unsigned b2) {
  // The volatile stores round each sum to double, dropping any extra precision, so a sum close to
  // a half may round differently from weighted_grey.
  volatile double s1 = b0 * kW0 + b1 * kW1;
  volatile double s2 = s1 + b2 * kW2;
  return static_cast<std::uint8_t>(std::nearbyint(s2));
}

void grayscale(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp, bool weighted) {
  const std::int64_t last = std::int64_t{w} * h * bpp - bpp;
  std::int64_t off = 0;
  do {
    const unsigned b0 = p[off], b1 = p[off + 1], b2 = p[off + 2];
    const std::uint8_t g = weighted ? weighted_grey(b0, b1, b2)
                                    : static_cast<std::uint8_t>((b0 + b1 + b2) / 3);
    p[off + 1] = g;
    p[off + 2] = g;
    p[off] = g;
    off += bpp;
  } while (off < last);
}

void mono_threshold(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                    std::int32_t threshold) {
  const bool upper = threshold >= 0;
  // The sign picks the direction and the size is taken modulo 256: 300 whitens bytes above 44, -90
  // those below 90. Negating in 64 bits keeps INT32_MIN from overflowing.
  const unsigned t = static_cast<unsigned>((upper ? std::int64_t{threshold} : -std::int64_t{threshold}) % 256);
  const std::int64_t last = std::int64_t{w} * h * bpp - bpp;
  std::int64_t off = 0;
  do {
    const unsigned v = p[off];
    p[off] = (upper ? v > t : v < t) ? 255 : 0;
    off += 1;
  } while (off < last);
}

void copy_to_8bit(std::uint8_t* target, const std::uint8_t* p, std::int32_t w, std::int32_t h,
                  std::int32_t bpp) {
  const std::int64_t bound = std::int64_t{w} * h * bpp - bpp;
  std::int64_t src = 0, dst = 0;
  do {
    target[dst] = p[src];
    src += bpp;
    dst += 1;
  } while (src < bound);
}

void basic_template(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp) {
  const std::int64_t stride = std::int64_t{w} * bpp, size = stride * h;
  // Bytes past a pixel's third are not set below, so they come out as 0.
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(size), 0);
  for (std::int64_t x = 0; x < w; ++x) {
    for (std::int64_t y = 0; y < h; ++y) {
      const std::int64_t q = x * bpp + y * stride;
      scratch[q] = p[q];
      if (bpp > 1) scratch[q + 1] = static_cast<std::uint8_t>(p[q + 1] >> 1);
      if (bpp > 2) scratch[q + 2] = p[q + 2];
    }
  }
  std::copy(scratch.begin(), scratch.end(), p);
}

namespace {
struct BandRef {
  std::int64_t s, first, last;
  int t;
};
// The filters visit offsets first to last, both included: 10 by 5 pixels of 1 byte give 11 to 28.
// When last would fall below first, the one byte at first remains. The run crosses row ends, where
// a left or right neighbour lies in the adjacent row. The tolerance is held to 128 to 254.
BandRef band(std::int32_t w, std::int32_t h, std::int32_t bpp, std::int32_t tolerance) {
  BandRef b;
  b.s = std::int64_t{bpp} * w;
  const std::int64_t z = b.s * h;
  b.first = b.s + bpp;
  b.last = z - 2 * b.s - 2;
  if (b.last < b.first) b.last = b.first;
  b.t = tolerance > 254 ? 254 : tolerance < 128 ? 128 : tolerance;
  return b;
}
}  // namespace

void despeckle(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
               std::int32_t tolerance) {
  const BandRef b = band(w, h, bpp, tolerance);
  // Works in place and in rising order, so neighbours above and to the left may already be
  // changed; another order would give other results.
  for (std::int64_t i = b.first; i <= b.last; ++i) {
    const int c = p[i];
    const int n[8] = {p[i - bpp], p[i + bpp], p[i - b.s], p[i + b.s],
                      p[i + b.s - bpp], p[i + b.s + bpp], p[i - b.s - bpp], p[i - b.s + bpp]};
    int count = 0, sum = 0;
    for (int v : n) {
      count += std::abs(v - c) > b.t;
      sum += v;
    }
    if (count > 3) p[i] = static_cast<std::uint8_t>(sum >> 3);
  }
}

void despeckle_crude(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                     std::int32_t tolerance) {
  const BandRef b = band(w, h, bpp, tolerance);
  const std::vector<std::uint8_t> entry(p, p + b.s * h);
  for (std::int64_t i = b.first; i <= b.last; ++i) {
    const int s = entry[i - bpp] + entry[i + bpp] + entry[i - b.s] + entry[i + b.s];
    if (std::abs(p[i] - s) > b.t) p[i] = static_cast<std::uint8_t>(s >> 2);
  }
}

namespace {
std::int64_t wrap(std::int64_t a, std::int64_t m) {
  std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}
// How many k in [c - half, c + half] have k mod n == target.
std::int64_t multiplicity(std::int64_t c, std::int64_t half, std::int64_t n, std::int64_t target) {
  const std::int64_t lo = c - half, hi = c + half;
  // first k >= lo with k = target (mod n)
  const std::int64_t first = lo + wrap(target - lo, n);
  // first > hi needs its own case, since the division would truncate to 0 and count 1. With c = 0,
  // half = 3, n = 3 and target = 1, first is -2 and (3 + 2) / 3 + 1 = 2, for k = -2 and 1.
  return first > hi ? 0 : (hi - first) / n + 1;
}
}  // namespace

std::uint8_t convolve_at(bool blur, const std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                         std::int32_t x, std::int32_t y, std::int32_t c) {
  const double outer = blur ? 1.0 : -1.0;
  // The weights sum to 48 for the blur (16 + 16 + 16) and to 16 for sharpening (16 + 16 - 16), so
  // factors of 1/48 and 1/16 leave a flat area as it is.
  const double factor = blur ? 0.020833333333333332 : 0.0625;
  const std::int64_t stride = std::int64_t{w} * bpp;
  double s = 0;
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -2; dy <= 2; ++dy) {
      const double wt = (dx == 0 && dy == 0) ? 16.0 : (dx == -2 || dx == 2 || dy == -2 || dy == 2) ? outer : 2.0;
      s += wt * p[wrap(std::int64_t{x} + dx, w) * bpp + wrap(std::int64_t{y} + dy, h) * stride + c];
    }
  const long double r = static_cast<long double>(s) * factor + 0.0L;
  return clamp(to_int32(r));
}

void convolve(bool blur, std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
              std::int32_t passes) {
  if (passes <= 0) return;
  const std::int64_t stride = std::int64_t{w} * bpp, size = stride * h;
  const int channels = bpp == 1 ? 1 : bpp == 2 ? 2 : 3;
  // A pass reads only p, which changes once the whole pass is in scratch. Bytes past a pixel's
  // third stay 0 here and so become 0 in the image.
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(size), 0);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c)
          scratch[static_cast<std::size_t>(std::int64_t{x} * bpp + y * stride + c)] = convolve_at(blur, p, w, h, bpp, x, y, c);
    std::copy(scratch.begin(), scratch.end(), p);
  }
}

std::uint8_t median_at(const std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                       std::int32_t window_size, std::int32_t x, std::int32_t y, std::int32_t c) {
  const std::int64_t half = window_size / 2, side = 2 * half + 1;
  // Size 5 takes the 13th smallest of 25, the middle one. An even size widens the window but not
  // the rank: 6 takes the 19th of 49.
  const std::uint64_t rank = static_cast<std::uint64_t>(std::int64_t{window_size} * window_size / 2 + 1);
  const std::int64_t stride = std::int64_t{w} * bpp;
  std::uint64_t hist[256] = {};
  // Both branches build the same histogram; the test picks the one with fewer steps.
  if (side * side <= std::int64_t{w} * h) {  // every window position
    for (std::int64_t dy = -half; dy <= half; ++dy)
      for (std::int64_t dx = -half; dx <= half; ++dx)
        ++hist[p[wrap(x + dx, w) * bpp + wrap(y + dy, h) * stride + c]];
  } else {  // every pixel with its number of positions in the window
    for (std::int64_t yy = 0; yy < h; ++yy)
      for (std::int64_t xx = 0; xx < w; ++xx)
        hist[p[xx * bpp + yy * stride + c]] +=
            static_cast<std::uint64_t>(multiplicity(x, half, w, xx) * multiplicity(y, half, h, yy));
  }
  std::uint64_t count = 0;
  int k = 0;
  // Ends by k = 255 at the latest, since the counts add up to side * side, which is at least rank.
  for (;; ++k) {
    count += hist[k];
    if (count >= rank) break;
  }
  return static_cast<std::uint8_t>(k);
}

void median(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
            std::int32_t window_size) {
  if (window_size < 3) return;
  const std::int64_t stride = std::int64_t{w} * bpp;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(stride * h), 0);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      for (std::int32_t c = 0; c < bpp; ++c)
        scratch[static_cast<std::size_t>(y * stride + x * bpp + c)] = median_at(p, w, h, bpp, window_size, x, y, c);
  std::copy(scratch.begin(), scratch.end(), p);
}

}  // namespace ref
