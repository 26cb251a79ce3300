#include "power.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fpu.h"

namespace tavrelo {
namespace {

using ld = long double;

// A value hi + lo with |lo| at most half an ulp of hi.
struct Pair {
  ld hi, lo;
};

#include "power_constants.inc"

Pair fast_two_sum(ld a, ld b) {  // |a| >= |b|
  ld s = a + b;
  return {s, b - (s - a)};
}

Pair two_sum(ld a, ld b) {
  ld s = a + b;
  ld bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

void split(ld a, ld& h, ld& l) {
  const ld c = 4294967297.0L;  // 2^32 + 1 splits a 64-bit significand in halves
  ld t = c * a;
  h = t - (t - a);
  l = a - h;
}

Pair two_prod(ld a, ld b) {
  ld p = a * b;
  ld ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Pair add(Pair a, Pair b) {
  Pair s = two_sum(a.hi, b.hi);
  Pair t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

Pair neg(Pair a) { return {-a.hi, -a.lo}; }

Pair mul(Pair a, Pair b) {
  Pair p = two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fast_two_sum(p.hi, p.lo);
}

Pair mul(Pair a, ld b) {
  Pair p = two_prod(a.hi, b);
  p.lo += a.lo * b;
  return fast_two_sum(p.hi, p.lo);
}

// ln x for x = byte_ratio(v), 0 < v < 255: x = (v / 255)(1 + d) with d
// about 2^-53, so ln x = ln v - ln 255 + d - d^2 / 2 (d^3 is below 2^-158).
Pair log_byte_ratio(unsigned v, double x) {
  // x * 255 - v is exact: the product has at most 61 bits, the difference
  // fewer.
  Pair p = two_prod(static_cast<ld>(x), 255.0L);
  const ld num = (p.hi - static_cast<ld>(v)) + p.lo;
  const ld q1 = num / v;
  const Pair rem = add(Pair{num, 0}, neg(two_prod(q1, static_cast<ld>(v))));
  const Pair d = fast_two_sum(q1, rem.hi / v);
  Pair ln = add(kLnByte[v], neg(kLnByte[255]));
  ln = add(ln, d);
  return add(ln, Pair{-d.hi * d.hi / 2, 0});
}

// t = k ln 2 + r with k an integer and |r| at most about ln 2 / 2.
Pair reduce(Pair t, ld& k) {
  k = std::nearbyint(t.hi / kLn2a);
  Pair r = add(t, neg(two_prod(k, kLn2a)));
  r = add(r, neg(two_prod(k, kLn2b)));
  return add(r, Pair{-k * kLn2c, 0});
}

// exp(k ln 2 + r) in pairs: exp(r / 16) - 1 by its Taylor series to degree
// 16 and four doublings of (1 + m)^2 - 1 = m (2 + m), which keep the small
// quantity small.
Pair exp_pair(Pair r, ld k) {
  r = {std::ldexp(r.hi, -4), std::ldexp(r.lo, -4)};
  Pair m = kInvFactorial[16];
  for (int n = 15; n >= 1; --n) m = add(mul(m, r), kInvFactorial[n]);
  m = mul(m, r);
  for (int i = 0; i < 4; ++i) m = mul(m, add(Pair{2, 0}, m));
  Pair y = add(Pair{1, 0}, m);
  const int ki = static_cast<int>(k);
  return {std::ldexp(y.hi, ki), std::ldexp(y.lo, ki)};
}

// Rounds hi + lo to the nearest double. hi holds 64 bits, so the only case
// the hardware rounding of hi can get wrong is hi lying exactly halfway
// between two doubles; then lo says on which side the value lies.
double round_pair(Pair y) {
  const double d = static_cast<double>(y.hi);
  if (y.lo == 0 || static_cast<ld>(d) == y.hi) return d;
  if (std::isinf(d)) {
    // Halfway between the largest double and 2^1024 the tie went to
    // infinity; a value just below it belongs to the largest double.
    const ld mid = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
    return (y.hi == mid && y.lo < 0) ? std::numeric_limits<double>::max() : d;
  }
  const bool above = y.hi > static_cast<ld>(d);
  const double other = std::nextafter(d, above ? std::numeric_limits<double>::infinity()
                                               : -std::numeric_limits<double>::infinity());
  const ld mid = (static_cast<ld>(d) + static_cast<ld>(other)) / 2;
  if (y.hi != mid) return d;
  // Noise far below the working precision counts as an exact tie, which
  // the hardware already sent to even.
  if (std::fabs(y.lo) < std::ldexp(std::fabs(y.hi), -112)) return d;
  return (y.lo > 0) == above ? other : d;
}

// First try: exp(k ln 2 + r) by Horner in plain extended arithmetic, whose
// relative error stays below 2^-61 for |r| <= 0.35 (18 terms, each step
// adding at most an ulp). The result is kept when no double halfway point
// lies within 2^-57 of it, a wide margin over that bound.
bool exp_quick(Pair r, ld k, double& out) {
  const ld x = r.hi + r.lo;
  ld p = kInvFactorial[18].hi;
  for (int n = 17; n >= 0; --n) p = p * x + kInvFactorial[n].hi;
  const ld y = std::ldexp(p, static_cast<int>(k));
  const double d = static_cast<double>(y);
  if (std::isinf(d) || d == 0) return false;
  const ld margin = std::ldexp(y, -57);
  const double up = std::nextafter(d, std::numeric_limits<double>::infinity());
  const double down = std::nextafter(d, 0.0);
  const ld mid_up = (static_cast<ld>(d) + up) / 2, mid_down = (static_cast<ld>(d) + down) / 2;
  if (std::fabs(y - mid_up) <= margin || std::fabs(y - mid_down) <= margin) return false;
  out = d;
  return true;
}

}  // namespace

double byte_power(unsigned v, double e) {
  const double inf = std::numeric_limits<double>::infinity();
  const double x = byte_ratio(v);
  if (e == 0) return 1;
  if (x == 1) return 1;
  if (std::isnan(e)) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return e > 0 ? 0.0 : inf;
  if (std::isinf(e)) return e > 0 ? 0.0 : inf;  // 0 < x < 1
  if (e == 1) return x;
  const Pair t = mul(log_byte_ratio(v, x), static_cast<ld>(e));
  // exp(709.9) is beyond the largest double and exp(-745.5) below half the
  // smallest subnormal; between them the rounding decides.
  if (t.hi > 709.9L) return inf;
  if (t.hi < -745.5L) return 0.0;
  ld k;
  const Pair r = reduce(t, k);
  double quick;
  if (exp_quick(r, k, quick)) return quick;
  return round_pair(exp_pair(r, k));
}

// ln 2 as a head of 32 bits, so that k times it is exact for the |k| below
// 2^32, and the rest to the nearest extended value (within 2^-100).
constexpr ld kLn2Head = 0xb.17217f7p-4L;
constexpr ld kLn2Tail = (kLn2a - kLn2Head) + kLn2b;
constexpr ld kInvLn2 = 1.0L / kLn2a;

// 2^k exactly, for a k of a normal double's exponent range.
inline double pow2(int k) {
  const std::uint64_t bits = static_cast<std::uint64_t>(1023 + k) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The error bound of each estimate (x = byte_ratio(v), t = e ln x, errors
// relative unless said; every extended operation rounds once, within
// 2^-64 of its result):
// - ln x = (ln v - ln 255) + ln(1 + d), x = (v / 255)(1 + d), |d| < 2^-52:
//   x * 255 is exact (61 bits), x * 255 - v too (Sterbenz), d rounds once;
//   ln(1 + d) - d is below 2^-105. The table pairs hold ln v within 2^-125;
//   the difference of their heads (below 5.6) rounds within 2^-62, the
//   other steps within 2^-63 |ln x|. As |ln x| >= ln(255 / 254) > 2^-8, the
//   computed logarithm is within 2^-53.9 of ln x.
// - t: one more rounding, within 2^-53.8 of e ln x; with |t| <= 40, an
//   absolute error below 2^-48.4.
// - t = k ln 2 + r: k the integer nearest t / ln 2, |k| <= 58; k kLn2Head is
//   exact, each of the two subtractions rounds within 2^-65 (|r| < 0.35),
//   the tail is within 2^-100 of ln 2 - head: r within 2^-63.5 of t - k ln 2.
// - e^r by its Taylor series to degree 11: the remainder is below
//   e^0.35 0.35^12 / 12! < 2^-46.7, relative to e^r >= e^-0.35 below 2^-46.2.
//   Estrin's scheme adds at most 20 roundings, each within 2^-64 of a sum of
//   terms bounded by e^|r| <= 2 e^r: below 2^-58.
// - the scaling by 2^k is exact.
// Altogether each estimate is within 2^-45.9 of x^e.
void power_estimates(double e, long double y[256]) {
  const ld head = -kLnByte[255].hi, tail = -kLnByte[255].lo;
  const ld c0 = kInvFactorial[0].hi, c1 = kInvFactorial[1].hi, c2 = kInvFactorial[2].hi,
           c3 = kInvFactorial[3].hi, c4 = kInvFactorial[4].hi, c5 = kInvFactorial[5].hi,
           c6 = kInvFactorial[6].hi, c7 = kInvFactorial[7].hi, c8 = kInvFactorial[8].hi,
           c9 = kInvFactorial[9].hi, c10 = kInvFactorial[10].hi, c11 = kInvFactorial[11].hi;
  for (unsigned v = 1; v < 255; ++v) {
    const ld x = byte_ratio(v);
    const ld d = (x * 255.0L - static_cast<ld>(v)) / static_cast<ld>(v);
    const ld ln = ((kLnByte[v].hi + head) + (kLnByte[v].lo + tail)) + d;
    const ld t = static_cast<ld>(e) * ln;
    if (t > 40) {
      y[v] = std::numeric_limits<ld>::infinity();
      continue;
    }
    if (t < -40) {
      y[v] = 0;
      continue;
    }
    const std::int32_t k = to_int32(t * kInvLn2);
    const ld r = (t - static_cast<ld>(k) * kLn2Head) - static_cast<ld>(k) * kLn2Tail;
    const ld r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const ld s0 = (c0 + c1 * r) + (c2 + c3 * r) * r2;
    const ld s1 = (c4 + c5 * r) + (c6 + c7 * r) * r2;
    const ld s2 = (c8 + c9 * r) + (c10 + c11 * r) * r2;
    const ld p = (s0 + s1 * r4) + s2 * r8;
    y[v] = p * static_cast<ld>(pow2(k));
  }
}

namespace {

// The byte ratios, made at compile time: 32-bit code would divide the
// 64-bit numerators by a library call, twice a ratio, which costs the gamma
// table more than its powers. Scale v so the quotient has 53 bits, then
// round the remainder: 255 is odd, so no quotient lies halfway. The scale
// is the least s with (v << (s + 1)) / 255 >= 2^53, that is v << (s + 1) >=
// 255 << 53; it lies between 52 and 60. The quotient has at most 53 bits
// and the scale is a power of two: the double is exact, as no
// floating-point mode can change.
struct ByteRatios {
  double r[256];
  constexpr ByteRatios() : r() {
    for (unsigned v = 1; v < 255; ++v) {
      int s = 52;
      while ((std::uint64_t{v} << (s + 1)) < (std::uint64_t{255} << 53)) ++s;
      const std::uint64_t num = std::uint64_t{v} << s;
      std::uint64_t q = num / 255;
      if (2 * (num % 255) > 255) ++q;
      double scale = 1;
      for (int i = 0; i < s; ++i) scale /= 2;
      r[v] = static_cast<double>(q) * scale;
    }
    r[255] = 1;
  }
};
constexpr ByteRatios kByteRatios;

}  // namespace

double byte_ratio(unsigned v) { return v >= 255 ? 1.0 : kByteRatios.r[v]; }

}  // namespace tavrelo
