#include "power.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavrelo {
namespace {

using ld = long double;

// A value hi + lo with |lo| at most half an ulp of hi.
struct Pair {
  ld hi, lo;
};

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

// Division by a small integer n, exact in every product.
Pair div(Pair a, ld n) {
  ld q1 = a.hi / n;
  Pair r = add(a, neg(two_prod(q1, n)));
  ld q2 = r.hi / n;
  r = add(r, neg(two_prod(q2, n)));
  ld q3 = r.hi / n;
  Pair q = fast_two_sum(q1, q2);
  return add(q, Pair{q3, 0});
}

// ln 2 in three extended pieces (about 190 bits).
constexpr ld kLn2a = 0xb.17217f7d1cf79acp-4L;
constexpr ld kLn2b = -0xd.871319ff0342543p-70L;
constexpr ld kLn2c = 0xf.343267298b62d8ap-140L;

// exp(t) for |t| below about 11000, as a pair: t = k ln 2 + r, then
// exp(r / 1024) - 1 by its Taylor series and ten doublings of (1 + m)^2 - 1
// = m (2 + m), which keep the small quantity small.
Pair exp_pair(Pair t) {
  ld k = std::nearbyint(t.hi / kLn2a);
  Pair r = add(t, neg(two_prod(k, kLn2a)));
  r = add(r, neg(two_prod(k, kLn2b)));
  r = add(r, Pair{-k * kLn2c, 0});
  r = {std::ldexp(r.hi, -10), std::ldexp(r.lo, -10)};
  // m = r + r^2/2! + ... + r^12/12!, by Horner: r (1 + r/2 (1 + r/3 (...)))
  Pair m{1, 0};
  for (int n = 12; n >= 2; --n) m = add(Pair{1, 0}, mul(div(r, n), m));
  m = mul(r, m);
  for (int i = 0; i < 10; ++i) m = mul(m, add(Pair{2, 0}, m));
  Pair y = add(Pair{1, 0}, m);
  int ki = static_cast<int>(k);
  return {std::ldexp(y.hi, ki), std::ldexp(y.lo, ki)};
}

// ln(x) for finite x > 0: the extended logarithm refined by one Newton step
// y + x exp(-y) - 1, which doubles its correct bits.
Pair log_pair(double x) {
  ld y0 = std::log(static_cast<ld>(x));
  Pair e = exp_pair(Pair{-y0, 0});
  Pair d = add(mul(e, static_cast<ld>(x)), Pair{-1, 0});
  return add(Pair{y0, 0}, d);
}

// Rounds hi + lo to the nearest double. hi holds 64 bits, so the only case
// the hardware rounding of hi can get wrong is hi lying exactly halfway
// between two doubles; then lo says on which side the value lies.
double round_pair(Pair y) {
  double d = static_cast<double>(y.hi);
  if (y.lo == 0 || static_cast<ld>(d) == y.hi) return d;
  if (std::isinf(d)) {
    // Halfway between the largest double and 2^1024 the tie went to
    // infinity; a value just below it belongs to the largest double.
    ld mid = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
    return (y.hi == mid && y.lo < 0) ? std::numeric_limits<double>::max() : d;
  }
  bool above = y.hi > static_cast<ld>(d);
  double other = std::nextafter(d, above ? std::numeric_limits<double>::infinity()
                                         : -std::numeric_limits<double>::infinity());
  ld mid = (static_cast<ld>(d) + static_cast<ld>(other)) / 2;
  if (y.hi != mid) return d;
  // Noise far below the working precision counts as an exact tie, which
  // the hardware already sent to even.
  if (std::fabs(y.lo) < std::ldexp(std::fabs(y.hi), -112)) return d;
  return (y.lo > 0) == above ? other : d;
}

}  // namespace

double exact_pow(double x, double e) {
  const double inf = std::numeric_limits<double>::infinity();
  if (e == 0) return 1;
  if (x == 1) return 1;
  if (std::isnan(x) || std::isnan(e)) return std::numeric_limits<double>::quiet_NaN();
  if (x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return e > 0 ? 0.0 : inf;
  if (std::isinf(e)) {
    if (x < 1) return e > 0 ? 0.0 : inf;
    return e > 0 ? inf : 0.0;
  }
  if (std::isinf(x)) return e > 0 ? inf : 0.0;
  if (e == 1) return x;
  Pair t = mul(log_pair(x), static_cast<ld>(e));
  // exp(709.9) is beyond the largest double and exp(-745.5) below half the
  // smallest subnormal; between them the rounding below decides.
  if (t.hi > 709.9L) return inf;
  if (t.hi < -745.5L) return 0.0;
  return round_pair(exp_pair(t));
}

double byte_ratio(unsigned v) {
  if (v == 0) return 0.0;
  if (v >= 255) return 1.0;
  // Scale v so the quotient has 53 bits, then round the remainder: 255 is
  // odd, so no quotient lies halfway.
  int s = 0;
  std::uint64_t num = v;
  while ((num << 1) / 255 < (std::uint64_t{1} << 53)) {
    num <<= 1;
    ++s;
  }
  std::uint64_t q = num / 255, rem = num % 255;
  if (2 * rem > 255) ++q;
  return std::ldexp(static_cast<double>(q), -s);
}

}  // namespace tavrelo
