#include "warning.h"

#include "tavrelo.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#include <mutex>
#endif

namespace tavrelo {

#if defined(_WIN32)

void depth_warning(const char* text) {
  MessageBoxA(nullptr, text, kWarningCaption, MB_OK);
}

#else

namespace {
std::mutex handler_mutex;
TavreloWarningHandler handler = nullptr;
void* handler_context = nullptr;
}  // namespace

void depth_warning(const char* text) {
  TavreloWarningHandler h;
  void* context;
  {
    std::lock_guard<std::mutex> lock(handler_mutex);
    h = handler;
    context = handler_context;
  }
  if (h) {
    h(kWarningCaption, text, context);
  } else {
    std::fprintf(stderr, "%s: %s\n", kWarningCaption, text);
  }
}

#endif

}  // namespace tavrelo

#if !defined(_WIN32)
extern "C" void tavreloSetWarningHandler(TavreloWarningHandler h, void* context) {
  std::lock_guard<std::mutex> lock(tavrelo::handler_mutex);
  tavrelo::handler = h;
  tavrelo::handler_context = h ? context : nullptr;
}
#endif
