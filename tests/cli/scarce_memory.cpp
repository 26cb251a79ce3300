// tavrelo_scarce.exe: the tavrelo command over a Tavrelo.dll short of
// memory, for the command's tests under Wine. The DLL's blocks of 16 KiB
// and more after the first TAVRELO_TEST_BLOCKS are refused, as the C
// runtime refuses them when memory runs out. Set up before the command's
// main, which then watches these allocators as it watches the real ones.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "import_patch.h"

namespace {

std::atomic<long> granted{0};
void* real_malloc;
void* real_calloc;

bool refused(size_t bytes) { return bytes >= 16 * 1024 && granted.fetch_sub(1) <= 0; }
void* __cdecl scarce_malloc(size_t bytes) {
  return refused(bytes) ? nullptr : reinterpret_cast<void*(__cdecl*)(size_t)>(real_malloc)(bytes);
}
void* __cdecl scarce_calloc(size_t count, size_t size) {
  return refused(count * size) ? nullptr : reinterpret_cast<void*(__cdecl*)(size_t, size_t)>(real_calloc)(count, size);
}

const bool installed = [] {
  const char* blocks = std::getenv("TAVRELO_TEST_BLOCKS");
  granted = blocks ? std::atol(blocks) : 0;
  HMODULE dll = GetModuleHandleA("Tavrelo.dll");
  if (!tavrelo_tools::patch_import(dll, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&scarce_malloc), &real_malloc) ||
      !tavrelo_tools::patch_import(dll, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&scarce_calloc), &real_calloc))
    std::abort();
  return true;
}();

}  // namespace
