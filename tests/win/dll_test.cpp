// The DLL as a host finds its functions: on 32-bit Windows under decorated
// standard-call names only, the callee removing its own argument bytes; on
// 64-bit Windows under plain names only. The same ordinals on both.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "../support/operations.h"

#if !defined(_WIN64)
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

#endif

namespace {

HMODULE dll() { return GetModuleHandleA("Tavrelo.dll"); }

#if defined(_WIN64)
std::string exported(const test::Operation& e) { return e.name; }
std::string not_exported(const test::Operation& e) { return e.decorated(); }
#else
std::string exported(const test::Operation& e) { return e.decorated(); }
std::string not_exported(const test::Operation& e) { return e.name; }
#endif

TEST(Dll, OneNamePerFunctionWithItsOrdinal) {
  ASSERT_NE(dll(), nullptr);
  for (const test::Operation& e : test::operations()) {
    FARPROC by_name = GetProcAddress(dll(), exported(e).c_str());
    EXPECT_NE(by_name, nullptr) << exported(e);
    EXPECT_EQ(GetProcAddress(dll(), not_exported(e).c_str()), nullptr)
        << not_exported(e) << " must not be exported";
    EXPECT_EQ(GetProcAddress(dll(), MAKEINTRESOURCEA(e.ordinal)), by_name) << exported(e);
  }
}

#if !defined(_WIN64)
// Standard-call only: x86-64 has one convention, in which the caller
// cleans up.
TEST(Dll, CalleeRemovesItsArgumentBytes) {
  std::uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  float real = 1.0f;
  const std::uint32_t image = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pixels));
  const std::uint32_t value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&real));
  for (const test::Operation& e : test::operations()) {
    void* fn = reinterpret_cast<void*>(GetProcAddress(dll(), exported(e).c_str()));
    ASSERT_NE(fn, nullptr) << exported(e);
    // A harmless call of every signature: a 2 x 2 image of 3 bytes, real
    // parameters by address, integers small.
    std::uint32_t args[6];
    const int n = static_cast<int>(e.params.size());
    ASSERT_LE(n, 6);
    for (int i = 0; i < n; ++i) {
      const test::Kind k = e.params[static_cast<std::size_t>(i)].kind;
      args[i] = k == test::Kind::Pixels || k == test::Kind::Target ? image : k == test::Kind::Real ? value : 2;
    }
    EXPECT_EQ(tv_stack_residue(fn, args, n), 0) << exported(e);
  }
}
#endif

}  // namespace
