// The kernel table: for each instruction-set level, the vector kernels of
// every operation. Operations call kernels().<family>-><kernel>; each
// level's kernels live in files of their own (*_sse2.cpp, *_ssse3.cpp,
// *_avx2.cpp) in a namespace of the level, compiled with its flags. Kernels
// that are the same but for the vector width are written once (*_vector.inc)
// over a vocabulary of vector operations (simd128.h, simd256.h) that each
// level's file includes inside its namespace.
#pragma once

#include "../neighbourhood/convolve_kernels.h"
#include "../neighbourhood/despeckle_kernels.h"
#include "../neighbourhood/median_kernels.h"
#include "../point/point_kernels.h"
#include "dispatch.h"

namespace tavrelo {

struct KernelTable {
  Level level;
  const PointKernels* point;
  const ConvolveKernels* convolve;
  const DespeckleKernels* despeckle;
  const MedianKernels* median;
};

// The active level's table (dispatch.h).
const KernelTable& kernels();

}  // namespace tavrelo
