/*
 * Hands the caller's function by address to one new thread and waits for that thread to end before
 * returning, so f stays alive for as long as the thread uses it.
 */
#include "small_stack.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace test {
namespace {

#if defined(_WIN32)
DWORD WINAPI start(void* f) {
  (*static_cast<const std::function<void()>*>(f))();
  return 0;
}
#else
void* start(void* f) {
  (*static_cast<const std::function<void()>*>(f))();
  return nullptr;
}
#endif

}  // namespace

bool run_on_small_stack(const std::function<void()>& f) {
  void* arg = const_cast<std::function<void()>*>(&f);
#if defined(_WIN32)
  HANDLE t = CreateThread(nullptr, kSmallStack, start, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!t) return false;
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  return true;
#else
  pthread_attr_t attr;
  pthread_t t;
  if (pthread_attr_init(&attr) != 0) return false;
  // If the size is refused, && skips pthread_create, so f never runs on a default-sized stack.
  const bool made = pthread_attr_setstacksize(&attr, kSmallStack) == 0 && pthread_create(&t, &attr, start, arg) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return false;
  pthread_join(t, nullptr);
  return true;
#endif
}

}  // namespace test
