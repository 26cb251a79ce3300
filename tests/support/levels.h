// Instruction-set levels in the test runners. Every runner refuses a
// TAVRELO_ISA it does not know; the level suite, linked with the library's
// objects, runs every test once per level this processor runs, in one
// process, selecting each level's kernel table in turn.
#pragma once

namespace test {

// Called by main after GoogleTest has read its flags; false (with a
// message) when the runner cannot go on.
bool prepare_levels();

}  // namespace test
