// Instruction-set levels (levels.h). The library picks the best level
// this processor runs, once, and every operation takes its kernels from
// that level's row of its family's table (dispatch.cpp assembles them); no
// operation names a level. Every level gives the same bytes.
#pragma once

#include <cstdlib>
#include <cstring>

#include "levels.h"

namespace tavrelo {

// SSE2 is the baseline: every x86-64 processor and every processor that
// runs a current 32-bit Windows has it.
#define TAVRELO_LEVEL_ENUM(Enum, name, flags, runs, ...) Enum,
enum class Level { TAVRELO_LEVELS(TAVRELO_LEVEL_ENUM, ) };
#undef TAVRELO_LEVEL_ENUM
#define TAVRELO_LEVEL_ONE(Enum, name, flags, runs, ...) +1
constexpr int kLevels = 0 TAVRELO_LEVELS(TAVRELO_LEVEL_ONE, );
#undef TAVRELO_LEVEL_ONE

// Each level's namespace knows its level.
#define TAVRELO_LEVEL_NAMESPACE(Enum, name, flags, runs, ...) \
  namespace name {                                       \
  constexpr Level kLevel = Level::Enum;                  \
  }
TAVRELO_LEVELS(TAVRELO_LEVEL_NAMESPACE, )
#undef TAVRELO_LEVEL_NAMESPACE

// The level's name in levels.h ("sse2", "avx2").
const char* level_name(Level level);
// The level of that name; false for anything else.
inline bool parse_level(const char* name, Level& level) {
#define TAVRELO_PARSE_LEVEL(Enum, id, flags, runs, ...) \
  if (std::strcmp(name, #id) == 0) {                  \
    level = Level::Enum;                              \
    return true;                                      \
  }
  TAVRELO_LEVELS(TAVRELO_PARSE_LEVEL, )
#undef TAVRELO_PARSE_LEVEL
  return false;
}

// `best` capped by the level TAVRELO_ISA names (for measurements): the
// level the library takes. Inline, so that a host that splits a call by
// the kernels the library will run finds the same one.
inline Level capped_level(Level best) {
  Level forced;
  const char* name = std::getenv("TAVRELO_ISA");
  return name && parse_level(name, forced) && forced < best ? forced : best;
}

// The best level the processor and the operating system support.
Level best_level();

// The level whose rows the operations use: the best one, capped by
// TAVRELO_ISA (for measurements), chosen at the first call.
Level active_level();

// Tests only: makes `level` the active one; false when the processor does
// not run it.
bool select_level_for_tests(Level level);

// AVX-512 VBMI (byte permutes across the whole vector), which the AVX-512
// level does not require: its kernels that take it ask here at each call
// and keep a path without it. True where the AVX-512 level runs and the
// processor has VBMI, unless a test withholds it.
bool has_vbmi();
// Tests only: withholds VBMI (or gives it back where the processor has it),
// so that the paths without it run on this processor too.
void withhold_vbmi_for_tests(bool withheld);

}  // namespace tavrelo
