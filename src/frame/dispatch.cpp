#include "dispatch.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kernels.h"

namespace tavrelo {
namespace {

Level detect() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return Level::Sse2;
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
  return avx2 ? Level::Avx2 : ssse3 ? Level::Ssse3 : Level::Sse2;
}

// An unknown TAVRELO_ISA caps nothing here: the library has no way to
// report it, so the test runner and the benchmarks refuse it instead.
Level choose() {
  Level best = best_level(), forced;
  if (const char* name = std::getenv("TAVRELO_ISA")) {
    if (parse_level(name, forced) && forced < best) return forced;
  }
  return best;
}

const KernelTable kTables[kLevels] = {
    {Level::Sse2, &kPointKernels[0], &kConvolveKernels[0], &kDespeckleKernels[0], &kMedianKernels[0]},
    {Level::Ssse3, &kPointKernels[1], &kConvolveKernels[1], &kDespeckleKernels[1], &kMedianKernels[1]},
    {Level::Avx2, &kPointKernels[2], &kConvolveKernels[2], &kDespeckleKernels[2], &kMedianKernels[2]},
};

// Chosen on first use. Threads that race here all compute the same table,
// so a plain atomic does; a guarded static would take a lock, and the
// threads runtime behind it allocates, which must not fail an operation.
std::atomic<const KernelTable*> active{nullptr};

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::Avx2: return "avx2";
    case Level::Ssse3: return "ssse3";
    default: return "sse2";
  }
}

bool parse_level(const char* name, Level& level) {
  for (Level l : {Level::Sse2, Level::Ssse3, Level::Avx2}) {
    if (std::strcmp(name, level_name(l)) == 0) {
      level = l;
      return true;
    }
  }
  return false;
}

Level best_level() {
  static std::atomic<int> best{-1};
  int b = best.load(std::memory_order_relaxed);
  if (b < 0) {
    b = static_cast<int>(detect());
    best.store(b, std::memory_order_relaxed);
  }
  return static_cast<Level>(b);
}

const KernelTable& kernels() {
  const KernelTable* t = active.load(std::memory_order_acquire);
  if (!t) {
    t = &kTables[static_cast<int>(choose())];
    active.store(t, std::memory_order_release);
  }
  return *t;
}

Level active_level() { return kernels().level; }

bool select_level_for_tests(Level level) {
  if (level > best_level()) return false;
  active.store(&kTables[static_cast<int>(level)], std::memory_order_release);
  return true;
}

}  // namespace tavrelo
