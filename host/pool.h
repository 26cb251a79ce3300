// Inside the host library: parallel loops on a Pool.
#pragma once

#include <cstddef>
#include <functional>

#include "strips.h"

namespace tavrelo::host {

struct PoolAccess {
  // The threads a call on the calling thread may use: the pool's workers,
  // and the calling thread where it is none of them.
  static unsigned available(const Pool* pool);
  // Runs task(0) .. task(n - 1), each once, on at most `width` threads: the
  // calling thread and width - 1 runners queued ahead of every job. Returns
  // once every task has run. Tasks must not throw.
  static void for_each(Pool* pool, unsigned width, std::size_t n,
                       const std::function<void(std::size_t)>& task);
};

}  // namespace tavrelo::host
