#include "cpu.h"

#include <cpuid.h>

#include <atomic>

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace tavrelo {
namespace {

Isa detect() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return Isa::Scalar;
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const bool avx = (c & bit_AVX) != 0;
  bool avx2 = false;
  if (osxsave && avx && __get_cpuid_max(0, nullptr) >= 7) {
    // The operating system must save the ymm registers (XCR0 bits 1 and 2).
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) == 6u) {
      __cpuid_count(7, 0, a, b, c, d);
      avx2 = (b & bit_AVX2) != 0;
    }
  }
  return avx2 ? Isa::Avx2 : ssse3 ? Isa::Ssse3 : Isa::Scalar;
}

Isa choose() {
  Isa best = detect();
  if (const char* forced = std::getenv("TAVRELO_ISA")) {
    for (Isa level : {Isa::Scalar, Isa::Ssse3, Isa::Avx2}) {
      if (std::strcmp(forced, isa_name(level)) == 0 && level < best) return level;
    }
  }
  return best;
}

}  // namespace

// Chosen on first use. Threads that race here all compute the same level,
// so a plain atomic does; a guarded static would take a lock, and the
// threads runtime behind it allocates, which must not fail an operation.
Isa isa() {
  static std::atomic<int> level{-1};
  int l = level.load(std::memory_order_relaxed);
  if (l < 0) {
    l = static_cast<int>(choose());
    level.store(l, std::memory_order_relaxed);
  }
  return static_cast<Isa>(l);
}

const char* isa_name(Isa level) {
  switch (level) {
    case Isa::Avx2: return "avx2";
    case Isa::Ssse3: return "ssse3";
    default: return "scalar";
  }
}

}  // namespace tavrelo
