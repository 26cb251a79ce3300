// Windows only: points a module's import of a function at a replacement, by
// rewriting its import address table. The tavrelo command uses it to turn
// Tavrelo.dll's message box into a line on standard error; the tests use it
// to capture the depth warning without a person at a screen.
#pragma once

#if defined(_WIN32)
#include <windows.h>

namespace tavrelo_tools {

// True when `module` imports `function` from `dll` and the slot now holds
// `replacement`; `previous`, if given, gets what the slot held before the
// slot is changed.
bool patch_import(HMODULE module, const char* dll, const char* function, void* replacement,
                  void** previous = nullptr);

}  // namespace tavrelo_tools
#endif
