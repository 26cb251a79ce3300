// What the level suite selected, for the tests of the dispatch itself.
#pragma once

#include "../../src/frame/dispatch.h"

namespace test {

// The level of the running iteration.
tavrelo::Level swept_level();
// True in the step that runs the AVX-512 level with VBMI withheld.
bool vbmi_withheld();
// The level the library chose on its own at the first call.
tavrelo::Level level_chosen_by_library();
// True, with the level, when TAVRELO_ISA asked for one.
bool level_capped(tavrelo::Level& level);

}  // namespace test
