// Which of the levels of levels.h this processor and the operating system
// run: for the library's dispatch and for programs that load the DLL.
#pragma once

#include <cpuid.h>

#include "levels.h"

namespace tavrelo {

// The feature words the levels' tests in levels.h read: CPUID leaf 1's
// ECX, leaf 7's EBX and ECX, and the state the operating system saves
// (XCR0, 0 without OSXSAVE).
struct Cpu {
  unsigned leaf1_ecx = 0, leaf7_ebx = 0, leaf7_ecx = 0;
  unsigned long long xcr0 = 0;
};

inline Cpu read_cpu() {
  Cpu cpu;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
  cpu.leaf1_ecx = c;
  if (c & bit_OSXSAVE) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    cpu.xcr0 = static_cast<unsigned long long>(hi) << 32 | lo;
  }
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    cpu.leaf7_ebx = b;
    cpu.leaf7_ecx = c;
  }
  return cpu;
}

// How many levels run here, lowest first: a level counts only where every
// level below it runs too. At least 1 (SSE2).
inline int levels_run() {
  const Cpu cpu = read_cpu();
#define TAVRELO_LEVEL_RUNS(Enum, name, flags, test, ...) static_cast<bool>(test),
  const bool runs[] = {TAVRELO_LEVELS(TAVRELO_LEVEL_RUNS, )};
#undef TAVRELO_LEVEL_RUNS
  int n = 1;
  while (n < static_cast<int>(sizeof runs) && runs[n]) ++n;
  return n;
}

}  // namespace tavrelo
