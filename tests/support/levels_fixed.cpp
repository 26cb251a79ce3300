// The interface suites: the library picks its own level (TAVRELO_ISA may
// cap it); only a name it would not understand is refused here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "levels.h"

namespace test {

bool prepare_levels() {
  const char* asked = std::getenv("TAVRELO_ISA");
  if (!asked) return true;
  for (const char* known : {"sse2", "ssse3", "avx2"})
    if (std::strcmp(asked, known) == 0) return true;
  std::fprintf(stderr, "TAVRELO_ISA=%s: unknown level (sse2, ssse3 or avx2)\n", asked);
  return false;
}

}  // namespace test
