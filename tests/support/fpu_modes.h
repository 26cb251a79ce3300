// Reading and setting the calling thread's floating-point modes from tests.
#pragma once

#include <cstdint>

namespace test {

inline std::uint16_t x87_control() {
  std::uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
inline void set_x87_control(std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
inline std::uint32_t mxcsr() {
  std::uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
inline void set_mxcsr(std::uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
// The x87 status word (its exception flags are bits 0-5) and clearing them.
inline std::uint16_t x87_status() {
  std::uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}
inline void clear_x87_flags() { __asm__ volatile("fnclex"); }

// The mode the reference results are defined in: extended format, rounding
// to nearest, all exceptions masked.
inline void set_reference_modes() {
  set_x87_control(0x037F);
  set_mxcsr(0x1F80);
}

}  // namespace test
