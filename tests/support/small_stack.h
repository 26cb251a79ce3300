// Runs a function on a new thread with a small stack: 64 KiB, which hosts
// give their worker threads (on Windows the reserve, committed as used).
#pragma once

#include <functional>

namespace test {

constexpr unsigned kSmallStack = 64 << 10;

// False when no such thread could be started.
bool run_on_small_stack(const std::function<void()>& f);

}  // namespace test
