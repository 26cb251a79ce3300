// Floating-point control: the state the library sets at load, and the guard
// that gives every computation x87 extended precision with rounding to
// nearest whatever the calling thread has set, and hands that state back.
#pragma once

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#error "Tavrelo's arithmetic is defined on the x87 extended format: build for x86."
#endif

namespace tavrelo {

// x87 control word: all exceptions masked, 64-bit significand, round to
// nearest. MXCSR: all exceptions masked, round to nearest, no flush to zero.
constexpr std::uint16_t kX87Extended = 0x037F;
constexpr std::uint32_t kMxcsrNearest = 0x1F80;

std::uint16_t x87_control();
void set_x87_control(std::uint16_t cw);
std::uint32_t mxcsr();
void set_mxcsr(std::uint32_t csr);

// Load behaviour: 64-bit significand and rounding to nearest on the loading
// thread, exception masks kept.
void set_load_control();

// Saves the whole x87 environment (control, status flags) and MXCSR, sets
// the extended format with rounding to nearest, and restores everything on
// destruction, so neither the caller's mode leaks in nor ours leaks out.
// Keep long double values out of the scope boundaries: do the work in a
// function called inside the guard.
class FpuGuard {
 public:
  FpuGuard();
  ~FpuGuard();
  FpuGuard(const FpuGuard&) = delete;
  FpuGuard& operator=(const FpuGuard&) = delete;

 private:
  alignas(16) unsigned char env_[32];
  std::uint32_t csr_;
};

// Conversion of an extended value to a signed 32-bit integer, rounding half
// to even (under the guard); NaN and values outside the range give
// -2147483648, as the x87 integer store does.
inline std::int32_t to_int32(long double r) {
  std::int32_t i;
  __asm__("fistpl %0" : "=m"(i) : "t"(r) : "st");
  return i;
}

}  // namespace tavrelo
