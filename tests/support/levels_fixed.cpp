// The interface suites: the library picks its own level (TAVRELO_ISA may
// cap it); only a name it would not understand is refused here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../src/frame/levels.h"
#include "levels.h"

namespace test {

bool prepare_levels() {
  const char* asked = std::getenv("TAVRELO_ISA");
  if (!asked) return true;
#define TAVRELO_LEVEL_NAME(Enum, name, flags, runs, ...) #name,
  const char* known[] = {TAVRELO_LEVELS(TAVRELO_LEVEL_NAME, )};
#undef TAVRELO_LEVEL_NAME
  for (const char* name : known)
    if (std::strcmp(asked, name) == 0) return true;
  std::fprintf(stderr, "TAVRELO_ISA=%s: unknown level\n", asked);
  return false;
}

}  // namespace test
