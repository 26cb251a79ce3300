// The whole kernel table: every family's row of every level (levels.h),
// and the choice of the level whose rows the operations use. The only file
// that sees every family.
#include "dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "../neighbourhood/convolve/convolve.h"
#include "../neighbourhood/despeckle/despeckle.h"
#include "../neighbourhood/median/median.h"
#include "../point/point.h"
#include "cpu.h"

namespace tavrelo {
namespace {

Level detect() { return static_cast<Level>(levels_run() - 1); }

#define TAVRELO_LEVEL_NAME(Enum, name, flags, test, ...) #name,
constexpr const char* kNames[] = {TAVRELO_LEVELS(TAVRELO_LEVEL_NAME, )};
#undef TAVRELO_LEVEL_NAME

// An unknown TAVRELO_ISA caps nothing here: the library has no way to
// report it, so the test runner and the benchmarks refuse it instead.
Level choose() { return capped_level(best_level()); }

struct KernelTable {
  Level level;
  const PointKernels* point;
  const ConvolveKernels* convolve;
  const DespeckleKernels* despeckle;
  const MedianKernels* median;
};

#define TAVRELO_LEVEL_TABLE(Enum, name, flags, test, ...) \
  {Level::Enum, &name::point_row, &name::convolve_row, &name::despeckle_row, &name::median_row},
const KernelTable kTables[kLevels] = {TAVRELO_LEVELS(TAVRELO_LEVEL_TABLE, )};
#undef TAVRELO_LEVEL_TABLE

// Chosen on first use. Threads that race here all compute the same table,
// so a plain atomic does; a guarded static would take a lock, and the
// threads runtime behind it allocates, which must not fail an operation.
std::atomic<const KernelTable*> active{nullptr};

const KernelTable& table() {
  const KernelTable* t = active.load(std::memory_order_acquire);
  if (!t) {
    t = &kTables[static_cast<int>(choose())];
    active.store(t, std::memory_order_release);
  }
  return *t;
}

std::atomic<bool> vbmi_withheld{false};

}  // namespace

const char* level_name(Level level) {
  const int l = static_cast<int>(level);
  return l >= 0 && l < kLevels ? kNames[l] : "?";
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

Level active_level() { return table().level; }

bool select_level_for_tests(Level level) {
  if (level < Level{} || level > best_level()) return false;
  active.store(&kTables[static_cast<int>(level)], std::memory_order_release);
  return true;
}

bool has_vbmi() {
  static std::atomic<int> found{-1};
  int v = found.load(std::memory_order_relaxed);
  if (v < 0) {
    v = best_level() >= Level::Avx512 && (read_cpu().leaf7_ecx & bit_AVX512VBMI) != 0;
    found.store(v, std::memory_order_relaxed);
  }
  return v && !vbmi_withheld.load(std::memory_order_relaxed);
}

void withhold_vbmi_for_tests(bool withheld) { vbmi_withheld.store(withheld, std::memory_order_relaxed); }

const PointKernels& point_kernels() { return *table().point; }
const ConvolveKernels& convolve_kernels() { return *table().convolve; }
const DespeckleKernels& despeckle_kernels() { return *table().despeckle; }
const MedianKernels& median_kernels() { return *table().median; }

}  // namespace tavrelo
