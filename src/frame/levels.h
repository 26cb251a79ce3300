// The instruction-set levels, lowest first: one line each,
//   X(Enum, name, "compiler flags", runs, ...)
// Enum names the level in `Level`, name is its namespace, its name in
// TAVRELO_ISA and the stem of its kernel file in each family's folder
// (point/avx2.cpp); CMake compiles those files with the flags; `runs`
// says, from the processor's feature words `cpu` (dispatch.cpp), whether
// this processor and the operating system run the level. A level runs only
// where every level below it runs too. The arguments after X reach every
// X as they are (TAVRELO_LEVELS(X, ) passes none).
#pragma once

// clang-format off
#define TAVRELO_LEVELS(X, ...)                                              \
  X(Sse2, sse2, "", true, __VA_ARGS__)                                      \
  X(Ssse3, ssse3, "-mssse3", (cpu.leaf1_ecx & bit_SSSE3) != 0, __VA_ARGS__) \
  X(Avx2, avx2, "-mavx2", (cpu.leaf1_ecx & bit_AVX) != 0 && (cpu.xcr0 & 6) == 6 && (cpu.leaf7_ebx & bit_AVX2) != 0, __VA_ARGS__) \
  X(Avx512, avx512, "-mavx512f -mavx512bw -mavx512vl", (cpu.xcr0 & 0xe6) == 0xe6 && (cpu.leaf7_ebx & (bit_AVX512F | bit_AVX512BW | bit_AVX512VL)) == (bit_AVX512F | bit_AVX512BW | bit_AVX512VL), __VA_ARGS__)
// clang-format on
