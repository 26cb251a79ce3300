// Instruction-set dispatch: the best level this processor runs, chosen once.
// TAVRELO_ISA=scalar|ssse3|avx2 caps the level (for tests and
// measurements); every level gives the same bytes.
#pragma once

namespace tavrelo {

enum class Isa { Scalar = 0, Ssse3 = 1, Avx2 = 2 };

Isa isa();
const char* isa_name(Isa level);

}  // namespace tavrelo
