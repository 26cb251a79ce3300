// The real DLL when the C runtime has no memory to give: its imports of
// malloc and calloc are pointed at allocators that fail, and every export
// that needs a block leaves the buffer as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "../../cli/import_patch.h"
#include "../support/images.h"
#include "tavrelo.h"

namespace {

void* __cdecl no_malloc(size_t) { return nullptr; }
void* __cdecl no_calloc(size_t, size_t) { return nullptr; }

TEST(DllAllocation, FailureLeavesTheBufferUnchanged) {
  HMODULE dll = GetModuleHandleA("Tavrelo.dll");
  void* real_malloc = reinterpret_cast<void*>(&std::malloc);
  void* real_calloc = reinterpret_cast<void*>(&std::calloc);
  ASSERT_TRUE(tavrelo_tools::patch_import(dll, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&no_malloc)));
  ASSERT_TRUE(tavrelo_tools::patch_import(dll, "msvcrt.dll", "calloc", reinterpret_cast<void*>(&no_calloc)));
  const auto img = test::random_bytes(12 * 9 * 3, 5);
  auto p = img;
  gfxDespeckleCrude(p.data(), 12, 9, 3, 130);
  EXPECT_EQ(p, img);
  gfxSharpen(p.data(), 12, 9, 3, 2);
  EXPECT_EQ(p, img);
  gfxBlur(p.data(), 54, 2, 1, 1);
  EXPECT_EQ(p, img);
  gfxMedianFilter(p.data(), 12, 9, 3, 3);
  EXPECT_EQ(p, img);
  gfxMedianFilter(p.data(), 12, 9, 3, 6);
  EXPECT_EQ(p, img);
  gfxMedianFilter8Bit(p.data(), 36, 9, 4);
  EXPECT_EQ(p, img);
  tavrelo_tools::patch_import(dll, "msvcrt.dll", "malloc", real_malloc);
  tavrelo_tools::patch_import(dll, "msvcrt.dll", "calloc", real_calloc);
  gfxBlur(p.data(), 12, 9, 3, 1);  // with memory again, it works
  EXPECT_NE(p, img);
}

}  // namespace
