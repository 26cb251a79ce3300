// The DLL as a legacy host sees it: decorated names only, their ordinals,
// and the callee removing its own argument bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "../support/export_table.h"

// Pushes n 32-bit arguments (last first), calls fn, and returns how far the
// stack pointer ended up from where it was before the pushes: 0 when the
// callee removed exactly its arguments.
extern "C" int tv_stack_residue(void* fn, const std::uint32_t* args, int n);
__asm__(
    ".text\n"
    ".globl _tv_stack_residue\n"
    "_tv_stack_residue:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 8(%ebp), %eax\n"
    "  movl 12(%ebp), %esi\n"
    "  movl 16(%ebp), %ecx\n"
    "  movl %esp, %ebx\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  call *%eax\n"
    "  movl %esp, %eax\n"
    "  subl %ebx, %eax\n"
    "  movl %ebx, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

namespace {

HMODULE dll() { return GetModuleHandleA("Tavrelo.dll"); }

TEST(Dll, DecoratedNamesOnlyWithTheirOrdinals) {
  ASSERT_NE(dll(), nullptr);
  for (const test::Export& e : test::kExports) {
    const std::string decorated = std::string(e.name) + "@" + std::to_string(e.arg_bytes);
    FARPROC by_name = GetProcAddress(dll(), decorated.c_str());
    EXPECT_NE(by_name, nullptr) << decorated;
    EXPECT_EQ(GetProcAddress(dll(), e.name), nullptr) << e.name << " must not be exported";
    EXPECT_EQ(GetProcAddress(dll(), MAKEINTRESOURCEA(e.ordinal)), by_name) << decorated;
  }
}

TEST(Dll, CalleeRemovesItsArgumentBytes) {
  std::uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  float real = 1.0f;
  const std::uint32_t image = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pixels));
  const std::uint32_t value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&real));
  for (const test::Export& e : test::kExports) {
    const std::string decorated = std::string(e.name) + "@" + std::to_string(e.arg_bytes);
    void* fn = reinterpret_cast<void*>(GetProcAddress(dll(), decorated.c_str()));
    ASSERT_NE(fn, nullptr) << decorated;
    // A harmless call of every signature: a 2 x 2 image of 3 bytes, real
    // parameters by address, integers small.
    std::uint32_t args[6];
    const int n = e.arg_bytes / 4;
    for (int i = 0; i < n; ++i) args[i] = e.args[i] == 'p' ? image : e.args[i] == 'f' ? value : 2;
    EXPECT_EQ(tv_stack_residue(fn, args, n), 0) << decorated;
  }
}

}  // namespace
