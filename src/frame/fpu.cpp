#include "fpu.h"

namespace tavrelo {

std::uint16_t x87_control() {
  std::uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void set_x87_control(std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

std::uint32_t mxcsr() {
  std::uint32_t csr;
  __asm__ volatile("stmxcsr %0" : "=m"(csr));
  return csr;
}

void set_mxcsr(std::uint32_t csr) { __asm__ volatile("ldmxcsr %0" : : "m"(csr)); }

void set_load_control() {
  // Precision control (bits 8-9) to 64 bits, rounding control (10-11) to
  // nearest; the exception masks (bits 0-5) stay as they are.
  std::uint16_t cw = x87_control();
  cw = static_cast<std::uint16_t>((cw & ~0x0F00u) | 0x0300u);
  set_x87_control(cw);
}

FpuGuard::FpuGuard() : csr_(mxcsr()) {
  // fnstenv also masks every x87 exception; then set our own mode.
  __asm__ volatile("fnstenv %0" : "=m"(env_) : : "memory");
  set_x87_control(kX87Extended);
  set_mxcsr(kMxcsrNearest);
}

FpuGuard::~FpuGuard() {
  set_mxcsr(csr_);
  // Restores the control word and the caller's sticky flags exactly; flags
  // raised by our work are dropped with the rest of our environment.
  __asm__ volatile("fldenv %0" : : "m"(env_) : "memory");
}

}  // namespace tavrelo
