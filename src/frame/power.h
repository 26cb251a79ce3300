// The correctly rounded power of a byte ratio: the double nearest x^e for
// x the double nearest v / 255.
#pragma once

namespace tavrelo {

// x^e for x = byte_ratio(v), rounded once to the nearest double (ties to
// even), with the special values of the C library's pow. Call it under an
// FpuGuard. The logarithm comes from a table of ln v, the exponential from
// a series in extended arithmetic whose result is kept only when its error
// bound cannot change the rounding; otherwise the power is recomputed in
// pairs of extended values (about 125 bits). Every platform gives the same
// bytes.
double byte_power(unsigned v, double e);

// y[v] = x^e for x = byte_ratio(v) and v = 1..254 (y[0] and y[255] are not
// written), each within a relative 2^-45.9 when |e ln x| <= 40 (the proof is
// at the definition); +infinity above that range and 0 below it. For a
// finite e; call it under an FpuGuard. Far cheaper than byte_power.
void power_estimates(double e, long double y[256]);

// The double nearest v / 255 for v in 0..255, by integer division, so that
// no floating-point mode can change it.
double byte_ratio(unsigned v);

}  // namespace tavrelo
