// The interface suites: the library picks its own level (TAVRELO_ISA may
// cap it); only a name it would not understand is refused here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "levels.h"

namespace test {

bool prepare_levels() {
  const char* asked = std::getenv("TAVRELO_ISA");
  if (!asked) return true;
  const char* known[] = {
#define TAVRELO_LEVEL(Enum, name, flags, runs) #name,
#include "../../src/frame/levels.inc"
#undef TAVRELO_LEVEL
  };
  for (const char* name : known)
    if (std::strcmp(asked, name) == 0) return true;
  std::fprintf(stderr, "TAVRELO_ISA=%s: unknown level\n", asked);
  return false;
}

}  // namespace test
