// Module load: the loading thread gets the extended format with rounding to
// nearest. Nothing else is opened.
#include "fpu.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) tavrelo::set_load_control();
  return TRUE;
}

#else

__attribute__((constructor)) static void tavrelo_on_load() { tavrelo::set_load_control(); }

#endif
