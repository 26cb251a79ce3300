// Instruction-set levels. The library picks the best level this processor
// runs, once, and every operation takes its kernels from that level's table
// (kernels.h); no operation names a level. Every level gives the same bytes.
#pragma once

namespace tavrelo {

// SSE2 is the baseline: every x86-64 processor and every processor that
// runs a current 32-bit Windows has it.
enum class Level { Sse2 = 0, Ssse3 = 1, Avx2 = 2 };
constexpr int kLevels = 3;

const char* level_name(Level level);
// "sse2", "ssse3" or "avx2"; false for anything else.
bool parse_level(const char* name, Level& level);

// The best level the processor and the operating system support.
Level best_level();

// The level whose table the operations use: the best one, capped by
// TAVRELO_ISA (for measurements), chosen at the first call.
Level active_level();

// Tests only: makes `level` the active one; false when the processor does
// not run it.
bool select_level_for_tests(Level level);

}  // namespace tavrelo
