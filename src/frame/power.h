// The correctly rounded power function: the double nearest x^e.
#pragma once

namespace tavrelo {

// x^e rounded once to the nearest double (ties to even), with the special
// values of the C library's pow for x >= 0. x must not be negative. Call it
// under an FpuGuard: the work is done in pairs of extended values (about 125
// bits), far more than the one rounding at the end needs, so the result is
// the same on every platform.
double exact_pow(double x, double e);

// The double nearest v / 255 for v in 0..255, by integer division, so that
// no floating-point mode can change it.
double byte_ratio(unsigned v);

}  // namespace tavrelo
